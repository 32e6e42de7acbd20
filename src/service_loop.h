// The agent's service thread: announces each plugin's capability once per
// connection, forwards one queued callback result per second, and starts a
// connection attempt each second while disconnected.
#pragma once

#include "agent_config.h"
#include "kestrum/callback_queue.h"
#include "utility_client.h"

/// Sends one capability envelope per plugin; returns how many were sent.
int announce_plugins(utility_client& client, AgentConfig& config);

[[noreturn]] void processClientMsg(utility_client& client, AgentConfig& config,
                                   kestrum::CallbackResultQueue& queue);
