/*
 * Applies an option line to a settings record and moves settings to and from a JSON file.
 * split_option_line makes words, parse_options runs them through getopt and changes the record in
 * place. Importing a file with -f only stores its document; -n then picks a named entry from it
 * and assign_settings copies the members present, so -f has to come before -n. Levels travel as
 * signed numbers outside the record and as a level plus a gray flag inside it. getopt keeps global
 * state, so parses must not overlap.
 */
#include "log_options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "kestrum/json_number.h"

namespace kestrum::logging {
namespace {

// A level option: negative means gray mode at the absolute level.
void set_level(int32_t& level, int32_t& gray, long value) {
  // The lower bound is -INT32_MAX because INT32_MIN has no positive counterpart in 32 bits. A
  // value out of range leaves both fields as they were.
  if (value < -INT32_MAX || value > INT32_MAX) return;  // no level that far out
  // -3 becomes level 3 with gray 1, and 3 becomes level 3 with gray 0.
  gray = value < 0 ? 1 : 0;
  level = static_cast<int32_t>(value < 0 ? -value : value);
}

// Reverses set_level, so a printed or exported level can be given back as an option or imported
// again.
int32_t signed_level(int32_t level, int32_t gray) { return gray != 0 ? -level : level; }

// The letter in brackets is the option that belongs to the setting.
void print_all(const NrvLogConf& conf) {
  std::printf("[x]Path: %s\n", conf.path);
  std::printf("[s]Static Level: %d\n", signed_level(conf.static_level, conf.static_gray));
  std::printf("[i]Static Info: %d\n", conf.static_info);
  std::printf("[d]Dynamic Level: %d\n", signed_level(conf.dynamic_level, conf.dynamic_gray));
  std::printf("[j]Dynamic Info: %d\n", conf.dynamic_info);
  std::printf("[l]Limit: %d\n", conf.limit);
  std::printf("[c]Files: %d\n", conf.files);
  std::printf("[f]Configure file: %s\n", conf.config_path);
  std::printf("[n]Configure name: %s\n", conf.template_name);
  std::printf("[b]Hide: %s\n", conf.hide);
}

// -f: keep the document of the file, creating the file from the current
// settings when it is missing or unusable by size.
void import_configure(NrvLogConf& conf, const std::string& path, nlohmann::json& document) {
  // The path is recorded first and stays recorded even if the file turns out unusable.
  set_text(conf.config_path, path);
  std::string error;
  auto parsed = read_configure(path, &error);
  // An empty error tells a file that gave nothing to parse from one with bad JSON; only the former
  // leads to a write.
  if (!parsed && error.empty()) {
    if (!NrvLog_Export(conf, path)) {
      std::fprintf(stderr, "NrvLog: cannot write configure file %s\n", path.c_str());
      return;
    }
    // Reading the new file back gives the document the same form as an imported one.
    parsed = read_configure(path, &error);
  }
  if (!error.empty()) {
    // A file the operator broke is reported and left as it is, never overwritten.
    std::fprintf(stderr, "NrvLog: configure file %s: %s\n", path.c_str(), error.c_str());
    return;
  }
  if (parsed) document = std::move(*parsed);
}

}  // namespace

std::vector<std::string> split_option_line(const std::string& line) {
  // getopt skips the first word as the program name, so one is put in front.
  std::vector<std::string> words{"NrvLog"};
  // Text after the first 1023 characters is ignored.
  const std::string text = line.substr(0, 1023);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    if (text[i] == '"' || text[i] == '\'') {
      // Either quote mark closes the word, whichever opened it, and there is no escape. A missing
      // end mark takes the rest of the line, and an empty pair gives an empty word, which is how
      // -b can be cleared.
      const std::size_t close = text.find_first_of("\"'", i + 1);
      words.push_back(text.substr(i + 1, close == std::string::npos ? close : close - i - 1));
      i = close == std::string::npos ? text.size() : close + 1;
    } else {
      // Quotes count only at the start of a word; inside one they are ordinary characters. The
      // line -x "/a b" -s -3 gives NrvLog, -x, /a b, -s and -3.
      const std::size_t end = text.find_first_of(" \t", i);
      words.push_back(text.substr(i, end == std::string::npos ? end : end - i));
      i = end == std::string::npos ? text.size() : end;
    }
  }
  return words;
}

// Takes the words by value because getopt wants writable strings and may reorder the pointers.
// Options act in the order given, and those before a wrong one stay applied.
void parse_options(std::vector<std::string> words, NrvLogConf* conf, nlohmann::json& document) {
  std::vector<char*> argv;
  // The pointers lead into the strings of words, which must not be resized or changed from here
  // on.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  // A parse that breaks off inside a grouped word leaves getopt pointing into that call's strings;
  // 0 drops this position, which 1 would not.
  optind = 0;  // full re-initialisation of getopt for every parse
  int opt;
  bool stop = false;
  while (!stop && (opt = getopt(argc, argv.data(), "p:s:i:d:j:b:l:c:x:vf:e:n:h?")) != -1) {
    // getopt also returns '?' for an unknown option or a missing argument, so both end in the help
    // text.
    if (opt == 'h' || opt == '?') {
      PrintHelp();
      break;
    }
    if (opt == 'p') {
      // Redirects the options that follow to another record; the caller's own pointer is
      // unchanged.
      conf = mountKeyMemory(segment_key(std::atoi(optarg)));
      continue;
    }
    // Reached with null when the caller passed no record and no -p came first, or when mounting
    // gave null; the option is skipped and the loop goes on.
    if (conf == nullptr) {
      std::printf("Error: pid must be the first parameter.\n");
      continue;
    }
    switch (opt) {
      case 's': set_level(conf->static_level, conf->static_gray, std::atol(optarg)); break;
      case 'd': set_level(conf->dynamic_level, conf->dynamic_gray, std::atol(optarg)); break;
      case 'i': conf->static_info = std::atoi(optarg); break;
      case 'j': conf->dynamic_info = std::atoi(optarg); break;
      case 'l': conf->limit = std::atoi(optarg); break;
      case 'c': conf->files = clamp_files(std::atol(optarg)); break;
      case 'b': set_text(conf->hide, optarg); break;
      case 'x': set_text(conf->path, optarg); break;
      case 'f': import_configure(*conf, optarg, document); break;
      case 'e':
        if (!NrvLog_Export(*conf, optarg))
          std::fprintf(stderr, "NrvLog: cannot write configure file %s\n", optarg);
        break;
      case 'n':
        std::printf("\x1b[33m%s\x1b[0m\n", document.dump().c_str());
        set_text(conf->template_name, optarg);
        // An unknown name is still recorded above but changes no settings.
        if (document.is_object() && document.contains(optarg))
          assign_settings(*conf, document[optarg]);
        break;
      case 'v': print_all(*conf); break;
      default: stop = true; break;
    }
  }
  // getopt moves plain words behind the options, so after a full run they start at optind.
  for (int i = optind; i < argc; ++i) std::printf("Non-option argument %s\n", argv[i]);
  optind = 0;
}

std::string export_text(const NrvLogConf& conf) {
  // Dumping through the JSON library adds the quotes and escapes characters such as a backslash in
  // a path.
  const auto str = [](const char* text) { return nlohmann::json(text).dump(); };
  std::ostringstream out;
  // The layout is written by hand to fix the order and spacing. The members match those
  // assign_settings reads, and the entry is called "default", so -n default restores an exported
  // file.
  out << "{\n"
      << "    \"default\":  {\n"
      << "        \"path\":  " << str(conf.path) << ",\n"
      << "        \"limit\":  " << conf.limit << ",\n"
      << "        \"files\":  " << conf.files << ",\n"
      << "        \"static\":  {\n"
      << "            \"level\":  " << signed_level(conf.static_level, conf.static_gray) << ",\n"
      << "            \"information\":  " << conf.static_info << "\n"
      << "        },\n"
      << "        \"dynamic\":  {\n"
      << "            \"level\":  " << signed_level(conf.dynamic_level, conf.dynamic_gray)
      << ",\n"
      << "            \"information\":  " << conf.dynamic_info << ",\n"
      << "            \"hide\":  " << str(conf.hide) << "\n"
      << "        }\n"
      << "    }\n"
      << "}";
  return out.str();
}

bool NrvLog_Export(const NrvLogConf& conf, const std::string& path) {
  std::ofstream file(path, std::ios::trunc);
  if (!file) return false;
  file << export_text(conf);
  // Flushing here brings a failed write to light while it can still be returned; the destructor
  // would hide it.
  return static_cast<bool>(file.flush());
}

// Returns nothing with error untouched when there is no usable text, and nothing with error set
// when the text is not JSON. import_configure depends on this difference.
std::optional<nlohmann::json> read_configure(const std::string& path, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (text.empty() || text.size() > 4096) return std::nullopt;
  const std::size_t last = text.rfind('}');
  if (last == std::string::npos) return std::nullopt;
  // Drops what follows the last closing brace, which would otherwise make the parse fail.
  text.resize(last + 1);
  // The false argument turns exceptions off; bad input comes back as a discarded value.
  auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) {
    if (error != nullptr) *error = "not valid JSON";
    return std::nullopt;
  }
  return document;
}

// Changes the settings that are present with the right type; the others keep their values, so an
// entry may be partial.
void assign_settings(NrvLogConf& conf, const nlohmann::json& entry) {
  if (!entry.is_object()) return;
  // A member that is not a whole number within 32 bits counts as absent:
  // converting it would wrap, or for a float be undefined.
  const auto number = [](const nlohmann::json& parent, const char* name) -> std::optional<long> {
    auto it = parent.find(name);
    if (it == parent.end()) return std::nullopt;
    // The same bounds as in set_level, so a level that passes here is not dropped there.
    return kestrum::whole_number<long>(*it, -INT32_MAX, INT32_MAX);
  };
  const auto text = [](const nlohmann::json& parent, const char* name) -> const std::string* {
    auto it = parent.find(name);
    // Points into the entry and copies nothing, so it is valid as long as the entry is.
    return it != parent.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  if (auto* path = text(entry, "path")) set_text(conf.path, *path);
  if (auto limit = number(entry, "limit")) conf.limit = static_cast<int32_t>(*limit);
  if (auto files = number(entry, "files")) conf.files = clamp_files(*files);
  if (auto it = entry.find("static"); it != entry.end() && it->is_object()) {
    if (auto level = number(*it, "level")) set_level(conf.static_level, conf.static_gray, *level);
    if (auto info = number(*it, "information")) conf.static_info = static_cast<int32_t>(*info);
  }
  if (auto it = entry.find("dynamic"); it != entry.end() && it->is_object()) {
    if (auto level = number(*it, "level"))
      set_level(conf.dynamic_level, conf.dynamic_gray, *level);
    if (auto info = number(*it, "information")) conf.dynamic_info = static_cast<int32_t>(*info);
    if (auto* hide = text(*it, "hide")) set_text(conf.hide, *hide);
  }
}

// Has to be kept in step by hand with the option string and the switch in parse_options.
void PrintHelp() {
  std::printf(
      "Option -p [pid]: Set pid (must be the first parameter)\n"
      "\n"
      "Option -s [level]: Set STATIC level (default:5)(negative means gray mode)\n"
      "Option -i [0|1]: Enable STATIC info (default:1)\n"
      "Option -d [level]: Set DYNAMIC level (default:5)(negative means gray mode)\n"
      "Option -j [0|1]: Enable DYNAMIC info (default:0)\n"
      "Option -b {level string}: Hide DYNAMIC message (default:\"\", example:\"1,3,5\")\n"
      "\n"
      "Option -l [limit]: set file max size (unit: byte)(default:102400)\n"
      "Option -c [files]: set file max number (unit: count)(default:100)\n"
      "Option -x {path}: set log files path (default:./logs)\n"
      "Option -f: import configure file\n"
      "Option -e: export configure file\n"
      "Option -n: assign the template name\n"
      "Option -v: Show all parameter\n");
}

}  // namespace kestrum::logging
