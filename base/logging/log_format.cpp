/*
 * Builds the text of one log record in two forms, with ANSI sequences for a console and with HTML
 * elements for a file. append_dynamic and append_static choose a layout from the style's info and
 * gray flags and its colour or marks, then append to the caller's string without clearing it. Both
 * share append_plain for gray records with a suffix, and take level tags from tables indexed by
 * level. TimeText supplies the time text and is the one part that keeps state between calls.
 */
#include "log_format.h"

#include <array>
#include <cctype>

namespace kestrum::logging {
namespace {

#define ESC "\x1b"
#define DIM ESC "[1;30m"
#define RESET ESC "[0m"

// The index is the level number. Levels 0 and 6 have no tag, and their empty strings keep the
// later levels in place.
constexpr std::array<const char*, 10> kNoColor = {
    "", "[CRASH]", "[ERROR]", "[WARN]", "[NOTICE]", "[INFO]", "", "[DEBUG]", "[TRACE]", "[DUMP]"};
// A coloured tag ends by resetting and going back to dim, so the call site printed after it is dim
// again.
constexpr std::array<const char*, 10> kColor = {
    "",
    ESC "[0;41m[CRASH]" RESET DIM,
    ESC "[0;41m[ERROR]" RESET DIM,
    ESC "[33m[WARN]" RESET DIM,
    ESC "[33m[NOTICE]" RESET DIM,
    "[INFO]",
    "",
    ESC "[30;47m[DEBUG]" RESET DIM,
    ESC "[30;47m[TRACE]" RESET DIM,
    ESC "[30;47m[DUMP]" RESET DIM};
// The element names used here are styled by the rules in kHtmlHead; a new one needs a rule there.
constexpr std::array<const char*, 10> kHtml = {"",
                                               "<redbg>[CRASH]</redbg>",
                                               "<redbg>[ERROR]</redbg>",
                                               "<yellow>[WARN]</yellow>",
                                               "<yellow>[NOTICE]</yellow>",
                                               "[INFO]",
                                               "",
                                               "<whitebg>[DEBUG]</whitebg>",
                                               "<whitebg>[TRACE]</whitebg>",
                                               "<whitebg>[DUMP]</whitebg>"};

// The range check keeps a level such as -1 or 10 from indexing outside the table.
const char* pick(const std::array<const char*, 10>& table, int level) {
  return level >= 0 && level <= 9 ? table[level] : "";
}

bool ends_with_newline(std::string_view m) { return !m.empty() && m.back() == '\n'; }

// Gives "(f.cpp,fn,12)" for parentheses. The three members are appended as C strings and must not
// be null.
void append_site(std::string& out, const CallSite& site, char open, char close) {
  out += open;
  out += site.file;
  out += ',';
  out += site.func;
  out += ',';
  out += site.line;
  out += close;
}

// A gray record with its suffix: message, time, plain tag and call site.
void append_plain(std::string& out, std::string_view m, int level, const CallSite& site,
                  std::string_view time_text, char open, char close) {
  out.append(m);
  out.append(time_text);
  out += ' ';
  out += pick(kNoColor, level);
  out += ' ';
  append_site(out, site, open, close);
  out += '\n';
}

// A message inside <script type="text/plain"> ends the element at "</script";
// break that sequence so logged text can never become markup in a browser.
void append_script_text(std::string& out, std::string_view m) {
  constexpr std::string_view kEnd = "</script";
  std::size_t start = 0;
  // Adding on the left side keeps the test right for messages shorter than kEnd, where a
  // subtraction of sizes would wrap.
  for (std::size_t i = 0; i + kEnd.size() <= m.size(); ++i) {
    bool match = true;
    // The message is lowered before comparing because browsers match the end tag in either case.
    // The cast is needed since tolower is undefined for negative char values.
    for (std::size_t k = 0; k < kEnd.size() && match; ++k)
      match = std::tolower(static_cast<unsigned char>(m[i + k])) == kEnd[k];
    if (!match) continue;
    // Copies up to and including the "<", and the backslash follows it. For "x</SCRIPT>" the match
    // is at 1, so "x<" and the backslash go out, start becomes 2 and "/SCRIPT>" follows.
    out.append(m.substr(start, i + 1 - start));
    out += '\\';
    start = i + 1;
  }
  out.append(m.substr(start));
}

// A bare message in an HTML file sits inside <pre>: escaped it reads the same
// and cannot become markup.
void append_html_text(std::string& out, std::string_view m) {
  for (char c : m) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
}

}  // namespace

const char* LevelNoColor(int level) { return pick(kNoColor, level); }
const char* LevelTag(int level) { return pick(kColor, level); }
const char* LevelHtml(int level) { return pick(kHtml, level); }

// Numbers 1 to 7 set the text colour and 11 to 17 the background; 4 sets a background too.
const char* getcolor(int colour) {
  switch (colour) {
    case 1: return ESC "[31m";
    case 2: return ESC "[32m";
    case 3: return ESC "[33m";
    case 4: return ESC "[34;100m";
    case 5: return ESC "[35m";
    case 6: return ESC "[36m";
    case 7: return ESC "[1;30m";
    case 11: return ESC "[0;41m";
    case 12: return ESC "[30;42m";
    case 13: return ESC "[30;43m";
    case 14: return ESC "[0;44m";
    case 15: return ESC "[30;45m";
    case 16: return ESC "[30;46m";
    case 17: return ESC "[30;47m";
    default: return RESET;
  }
}

const std::string& TimeText::GetNowTimeString() { return at(std::time(nullptr)); }

// Returns a reference to the cached text, which the next call for another second overwrites; a
// caller that needs it longer must copy it. There is no lock here, so calls on one object must be
// serialised by the caller.
const std::string& TimeText::at(std::time_t when) {
  if (when != last_) {
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[128];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format_, &local);
    // strftime returns 0 when the result does not fit, which gives an empty text instead of
    // undefined buffer contents.
    text_.assign(buffer, n);
    last_ = when;
  }
  return text_;
}

namespace {
// The time, level and call site behind an information record's message.
void append_info_suffix(std::string& out, int level, const CallSite& site,
                        std::string_view time_text) {
  out.append(time_text);
  // The time ends the dim stretch begun by the caller; a coloured tag starts it again for the call
  // site.
  out += RESET " ";
  out += LevelTag(level);
  out += ' ';
  append_site(out, site, '(', ')');
  out += RESET "\n";
}
}  // namespace

void append_dynamic(std::string& out, std::string_view m, int level, const DynamicStyle& style,
                    const CallSite& site, std::string_view time_text) {
  // Gray wins over the colour: no escape sequences, and angle brackets around the call site where
  // the file form has parentheses.
  if (style.info && style.gray) {
    append_plain(out, m, level, site, time_text, '<', '>');
  } else if (style.info && style.colour == 0) {
    out.append(m);
    out += RESET;
    append_info_suffix(out, level, site, time_text);
  } else if (style.info) {
    out += getcolor(style.colour);
    out.append(m);
    out += RESET;
    // A message with its own newline gets one more, so an empty line separates it from the suffix.
    if (ends_with_newline(m)) out += "\n" RESET;
    out += DIM;
    append_info_suffix(out, level, site, time_text);
  } else if (!style.gray && style.colour != 0) {
    out += getcolor(style.colour);
    out.append(m);
    out += RESET "\n";
    // The line above already ended the record, so a message with its own newline is followed by an
    // empty line.
    if (ends_with_newline(m)) out += RESET "\n";
  } else {
    // Gray or colour 0 without a suffix: the message is passed on untouched, and no newline is
    // added.
    out.append(m);
  }
}

void append_static(std::string& out, std::string_view m, int level, const StaticStyle& style,
                   const CallSite& site, std::string_view time_text) {
  if (style.info && style.gray) {
    append_plain(out, m, level, site, time_text, '(', ')');
  } else if (!style.gray && (style.info || style.open_mark != nullptr)) {
    // An element is written when there is a suffix or an opening mark; marks may be missing while
    // the suffix is wanted.
    const bool marks = style.open_mark != nullptr;
    out += "<log>";
    if (marks) out += style.open_mark;
    out += "<script type=\"text/plain\">";
    append_script_text(out, m);
    out += "</script>";
    // The closing mark is written only together with an opening one.
    if (marks && style.close_mark != nullptr) out += style.close_mark;
    if (style.info) {
      out += "<gray>";
      out.append(time_text);
      out += ' ';
      out += LevelHtml(level);
      out += ' ';
      append_site(out, site, '(', ')');
      out += "</gray>\n";
    }
    out += "</log>";
  } else if (!style.gray) {
    append_html_text(out, m);
  } else {
    // Gray text is copied without escaping.
    out.append(m);
  }
}

// Browsers normally hide script elements; display: block is what makes the messages visible. The
// head leaves body and pre open for the records, and kHtmlTail closes them.
const char kHtmlHead[] =
    "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<style type=\"text/css\">\n"
    "body { background-color: black; color: white; }\n"
    "log, script { display: block; }\n"
    "red, red script { color: red; background-color: black; }\n"
    "green, green script { color: green; background-color: black; }\n"
    "yellow, yellow script { color: yellow; background-color: black; }\n"
    "blue, blue script { color: #1569C7; background-color: black; }\n"
    "purple, purple script { color: purple; background-color: black; }\n"
    "cyan, cyan script { color: cyan; background-color: black; }\n"
    "gray, gray script { color: #1C1C1C; background-color: black; }\n"
    "redbg { color: white; background-color: red; }\n"
    "greenbg { color: white; background-color: green; }\n"
    "yellowbg { color: black; background-color: yellow; }\n"
    "bluebg { color: white; background-color: blue; }\n"
    "purplebg { color: white; background-color: purple; }\n"
    "cyanbg { color: black; background-color: cyan; }\n"
    "whitebg { color: black; background-color: white; }\n"
    "</style>\n</head>\n<body>\n<pre>\n";
const char kHtmlTail[] = "</pre></body></html>";

}  // namespace kestrum::logging
