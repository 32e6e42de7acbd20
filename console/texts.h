// The console's own translated texts: the close question and the dialog titles,
// chosen by the language code the page last sent (English for anything else).
#pragma once

#include <string>
#include <string_view>

namespace kestrum::console {

struct CloseQuestion {
  std::string_view title;
  std::string_view text;
};

CloseQuestion close_question(std::string_view language);

enum class DialogKind { json, image, all_files, wim, exe, folder };

std::string_view dialog_title(DialogKind kind, std::string_view language);

}  // namespace kestrum::console
