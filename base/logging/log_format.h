// How one record looks on each output: the level tags, the colour numbers, the
// time suffix and the dynamic (console) and static (file) record layouts.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace kestrum::logging {

/// Plain, colour and HTML tags of levels 0-9 (empty outside that range).
const char* LevelNoColor(int level);
const char* LevelTag(int level);
const char* LevelHtml(int level);

/// The ANSI sequence of a colour number; ESC[0m for unknown numbers.
const char* getcolor(int colour);

/// Local time in `format`, formatted anew only when the second has changed.
/// One cache per call site: pass the same `TimeText` for the same format.
class TimeText {
 public:
  explicit TimeText(const char* format) : format_(format) {}
  const std::string& GetNowTimeString();
  const std::string& at(std::time_t when);

 private:
  const char* format_;
  std::time_t last_ = -1;
  std::string text_;
};

/// Where a record was logged.
struct CallSite {
  const char* file;
  const char* func;
  const char* line;
};

/// The console text of a record, message `m` already formatted.
struct DynamicStyle {
  bool info;
  bool gray;
  int colour;
};
void append_dynamic(std::string& out, std::string_view m, int level, const DynamicStyle& style,
                    const CallSite& site, std::string_view time_text);

/// The file text of a record; `open_mark`/`close_mark` may be null.
struct StaticStyle {
  bool info;
  bool gray;
  const char* open_mark;
  const char* close_mark;
};
void append_static(std::string& out, std::string_view m, int level, const StaticStyle& style,
                   const CallSite& site, std::string_view time_text);

/// The head written at the start of an HTML log file and the tail written when it rolls.
extern const char kHtmlHead[];
extern const char kHtmlTail[];

}  // namespace kestrum::logging
