#include "journal_routes.h"

#include <charconv>
#include <map>

#include "diff.h"
#include "undo.h"

namespace journal = kestrum::journal;
using nlohmann::json;

namespace {

// A diff larger than this is cut: the page and the hub take bounded messages.
constexpr std::size_t kDiffLimit = 16 * 1024;

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
               hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::map<std::string, std::string> parse_query(const std::string& query) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(start, end - start);
    std::size_t eq = pair.find('=');
    if (eq != std::string::npos) out[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
    start = end + 1;
  }
  return out;
}

struct BadRequest {
  std::string message;
};

std::optional<std::int64_t> number(const std::map<std::string, std::string>& q,
                                   const std::string& name) {
  auto it = q.find(name);
  if (it == q.end() || it->second.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
  if (ec != std::errc() || end != it->second.data() + it->second.size() || value < 0)
    throw BadRequest{name + " must be a number"};
  return value;
}

json error(int status, const std::string& message) {
  return {{"status", status}, {"errmsg", message}};
}

json entry_json(const journal::Entry& e) {
  json out = {{"id", e.id},         {"time", e.time},     {"client", e.client},
              {"plugin", e.plugin}, {"action", e.action}, {"body", e.body},
              {"outcome", e.outcome}, {"images", e.images}};
  out["uid"] = e.uid ? json(*e.uid) : json(nullptr);
  out["status"] = e.status ? json(*e.status) : json(nullptr);
  out["duration_ms"] = e.duration_ms ? json(*e.duration_ms) : json(nullptr);
  out["undoes"] = e.undoes ? json(*e.undoes) : json(nullptr);
  out["undone_by"] = e.undone_by ? json(*e.undone_by) : json(nullptr);
  return out;
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

json image_json(const journal::Image& image) {
  const bool is_file = image.kind == "file";
  const std::string name = is_file ? journal::device_path(image.target) : image.target;
  json out = {{"kind", image.kind}, {"target", name}, {"existed", image.existed},
              {"secret", image.secret}};
  if (is_file) {
    out["exists_after"] = image.after_state ? json(image.after_existed) : json(nullptr);
    if (image.existed) {
      out["mode"] = octal(image.mode);
      out["owner"] = image.uid;
    }
  }
  // A secret is never shown, only that it changed.
  if (image.secret) {
    out["diff"] = "secret changed";
    return out;
  }
  if (!is_file) {
    out["before"] = image.existed ? json(image.before) : json(nullptr);
    return out;
  }
  if (!image.after) {
    out["diff"] = "";
    return out;
  }
  const bool binary = image.before.find('\0') != std::string::npos ||
                      image.after->find('\0') != std::string::npos;
  std::string diff = binary ? (image.before == *image.after ? "" : "binary content changed\n")
                            : journal::unified_diff(image.before, *image.after, name);
  if (diff.size() > kDiffLimit) diff = diff.substr(0, kDiffLimit) + "\n[diff cut]\n";
  out["diff"] = diff;  // bad UTF-8 is replaced when the answer is written
  return out;
}

json history(journal::Journal& j, const std::map<std::string, std::string>& q) {
  journal::Filter f;
  if (auto it = q.find("plugin"); it != q.end()) f.plugin = it->second;
  if (auto uid = number(q, "uid")) f.uid = static_cast<uid_t>(*uid);
  f.since = number(q, "since");
  f.until = number(q, "until");
  f.offset = static_cast<int>(std::min<std::int64_t>(number(q, "offset").value_or(0), 1 << 30));
  f.limit = static_cast<int>(std::clamp<std::int64_t>(number(q, "limit").value_or(50), 1, 200));
  json entries = json::array();
  for (const auto& e : j.list(f)) entries.push_back(entry_json(e));
  return {{"status", 200}, {"entries", entries}, {"offset", f.offset}, {"limit", f.limit}};
}

json show(journal::Journal& j, const std::map<std::string, std::string>& q) {
  auto id = number(q, "entry");
  if (!id) throw BadRequest{"entry is missing"};
  auto e = j.entry(*id);
  if (!e) return error(404, "no entry " + std::to_string(*id));
  json images = json::array();
  for (const auto& image : j.images(*id)) images.push_back(image_json(image));
  return {{"status", 200}, {"entry", entry_json(*e)}, {"changes", images}};
}

json undo(journal::Journal& j, const json& param, std::int64_t undo_entry) {
  if (!param.is_object() || !param.contains("entry") || !param["entry"].is_number_integer())
    throw BadRequest{"body must be {\"entry\": N, \"force\": false}"};
  const bool force = param.value("force", false) == true;
  try {
    journal::UndoResult r = journal::undo(j, param["entry"].get<std::int64_t>(), undo_entry, force);
    json out = {{"status", r.failures.empty() ? 200 : 500},
                {"entry", undo_entry},
                {"restored", r.restored},
                {"followups", r.followups},
                {"restart_needed", r.restart_needed}};
    if (!r.failures.empty()) out["errmsg"] = r.failures;
    return out;
  } catch (const journal::Refused& refused) {
    json out = error(409, refused.what());
    out["changed"] = refused.changed;
    return out;
  }
}

}  // namespace

json answer_journal(journal::Journal& journal, const std::string& command,
                    const std::string& query, const json& param, std::int64_t undo_entry) {
  try {
    const auto q = parse_query(query);
    if (command == "history") return history(journal, q);
    if (command == "show") return show(journal, q);
    if (command == "undo") {
      if (undo_entry == 0) return error(405, "undo is a POST");
      return undo(journal, param, undo_entry);
    }
    return error(404, "unknown journal request " + command);
  } catch (const BadRequest& bad) {
    return error(400, bad.message);
  } catch (const journal::Error& e) {
    return error(500, e.what());
  }
}
