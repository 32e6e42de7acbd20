// Control of the suite's system service "kestrum" through `systemctl`.
//
// `systemctl` is looked up on PATH; its standard output and error are read
// together. A failing `systemctl` is logged and otherwise ignored.
#pragma once

namespace kestrum::daemon_ctrl {

/// systemctl start kestrum
void Run_daemon();

/// systemctl stop kestrum, unless `force` is false and the fleet agent is active.
void Stop_daemon(bool force);

/// True when `systemctl check fmagent` ends with status 0 and prints "active".
bool ifFleetmindAgentActive();

}  // namespace kestrum::daemon_ctrl
