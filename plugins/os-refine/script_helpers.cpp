// Small pieces every handler uses: running scripts, reading "param", writing the result.
#include "script_helpers.h"

#include "common.h"
#include "kestrum/plugin_abi.h"

// Thin wrappers that let handlers start scripts, read request values and fill the reply buffer; a
// buffer size of 0 stays 0 instead of wrapping round.
std::string capture(const std::string& command, std::size_t buffer_size) {
  return captureCommand(command, buffer_size > 0 ? buffer_size - 1 : 0);
}

bool isTrue(const std::string& command) { return capture(command) == "true"; }

void run(const std::string& command) { execCmd(command.c_str()); }

// Throws if "param" or the name is missing, or if the value isn't a boolean.
bool paramBool(const nlohmann::json& request, const char* name) {
  return request.at("param").at(name).get<bool>();
}

void writeResult(char* buffer, const nlohmann::json& result) {
  if (!copyResult(buffer, compactJson(result))) errHandler(buffer, 500, "result too large");
}

std::vector<std::string> blankWords(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  // Two blanks in a row give an empty word.
  for (std::size_t blank = text.find(' '); blank != std::string::npos;
       blank = text.find(' ', start)) {
    words.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  return words;
}
