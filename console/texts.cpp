/*
 * Looks up translated texts in constant tables. The language code selects a column and the dialog
 * kind a row. The returned views point at string literals, so they stay valid for the whole run.
 */
#include "texts.h"

#include <array>

namespace kestrum::console {

namespace {

// Column order of the tables below.
constexpr std::array<std::string_view, 4> kLanguages = {"zh-CN", "zh-TW", "ja-JP", "ko-KR"};

// Index into a row: 0 is English (any unknown code), then kLanguages in order.
std::size_t column(std::string_view language) {
  // The match is exact: "ko-KR" at index 3 gives column 4, while "ko" gives 0, English.
  for (std::size_t i = 0; i < kLanguages.size(); ++i)
    if (kLanguages[i] == language) return i + 1;
  return 0;
}

constexpr std::array<CloseQuestion, 5> kClose = {{
    {"Quit?", "Are you sure you want to quit?"},
    {"關閉 ?", "你确定要关闭 Kestrum 吗？"},
    {"關閉?", "你確定要關閉 Kestrum 嗎？"},
    {"閉じますか ?", "Kestrum を閉じますか？"},
    {"종료하시겠습니까 ?", "Kestrum를 종료하시겠습니까？"},
}};

using TitleRow = std::array<std::string_view, 5>;
// Rows follow the order of DialogKind, whose value is the index, so a new kind needs its row at
// the same position.
constexpr std::array<TitleRow, 6> kTitles = {{
    {"Select JSON File", "选择 JSON 文件", "選擇 JSON 檔案", "JSON ファイルを選択", "JSON 파일 선택"},
    {"Select Image File", "选择图片文件", "選擇圖片檔案", "画像ファイルを選択", "이미지 파일 선택"},
    {"Select File", "选择文件", "選擇檔案", "ファイルを選択", "파일 선택"},
    {"Select .WIM File", "选择 .WIM 文件", "選擇 .WIM 檔案", ".WIM ファイルを選択", ".WIM 파일 선택"},
    {"Select EXE File", "选择 EXE 文件", "選擇 EXE 檔案", "EXE ファイルを選択", "EXE 파일 선택"},
    {"Select Folder", "选择文件夹", "選擇資料夾", "フォルダーを選択", "폴더 선택"},
}};

}  // namespace

CloseQuestion close_question(std::string_view language) { return kClose[column(language)]; }

std::string_view dialog_title(DialogKind kind, std::string_view language) {
  // Neither index is range-checked; column stays within 0 to 4, and kind must be a declared
  // enumerator.
  return kTitles[static_cast<std::size_t>(kind)][column(language)];
}

}  // namespace kestrum::console
