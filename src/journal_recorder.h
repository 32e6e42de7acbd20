// The agent's side of the change journal: every change request a feature
// library accepts becomes one entry, the scripts it runs learn the entry's id
// (KESTRUM_JOURNAL_ENTRY), and the journal's own requests (api/v1/journal/...)
// are answered here. The request path calls record_request() once.
#pragma once

#include <functional>
#include <string>

#include "agent_config.h"

/// Answers `request`: a journal request itself, anything else through
/// `answer`, recording an entry around it when it is a change (a POST to a
/// feature library). Journal trouble never stops a request: it is logged.
std::string record_request(const std::string& request, AgentConfig& config,
                           const std::function<std::string()>& answer);

/// A late result of a long change (a callback envelope) gives its entry's
/// final outcome.
void record_callback(const std::string& envelope);

/// Opens the journal once a connection is up: entries an earlier life of the
/// agent left running are marked interrupted then, not only at the next change.
void journal_started();
