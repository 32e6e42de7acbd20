// The journal's routes as the agent answers them (URI api/v1/journal/...):
//   GET  history?plugin=&uid=&since=&until=&offset=&limit=   entries, newest first
//   GET  show?entry=N                                         one entry, its file diffs
//   POST undo {"entry": N, "force": false}                    takes entry N back
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "journal.h"

/// The "result" of a journal request; `undo_entry` is the entry the recorder
/// opened for an undo (0 for the queries).
nlohmann::json answer_journal(kestrum::journal::Journal& journal, const std::string& command,
                              const std::string& query, const nlohmann::json& param,
                              std::int64_t undo_entry);
