#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/frontend.hpp"

// The main window's controls, actions and menus and the program's fixed texts, held once for
// every front end. Positions and sizes are design pixels at 96 dpi.
namespace corvale::ui {

inline constexpr std::string_view kProgramName = "Corvale";
inline constexpr std::string_view kVersionNumber = "1.10";
inline constexpr std::string_view kVersionText = "バージョン 1.10";
inline constexpr std::string_view kCopyrightText = "Copyright (C) 2026 The Corvale developers";
inline constexpr std::string_view kCommentsText = "Simple_Image_Viewer(Basic)";
inline constexpr std::string_view kAboutCaption = "バージョン情報";
// The one filter of the Open and Save dialogs, as it is shown.
inline constexpr std::string_view kImageFileFilter = "画像ファイル (*.bmp *.jpg *.tif *.gif *.png)";
// The clipboard holds no picture.
inline constexpr std::string_view kInvalidClipboardFormat = "Invalid clipboard format";

// The build tag the caption and the About box show: the pointer width of this build.
constexpr std::string_view BuildTag() { return sizeof(void*) == 8 ? "64" : "32"; }

// The caption of the main window for a source ("" at start-up, a file's name, "Clipboard").
std::string Caption(std::string_view os, std::string_view source_name);
AboutTexts MakeAboutTexts(std::string_view os);

// An action: its caption (with "&" before the access key), its hint as "short|long" (the short
// part is the tooltip) and its shortcut ("Ctrl+O"; empty when it has none).
struct ActionEntry {
  std::string_view name;
  std::string_view caption;
  std::string_view hint;
  std::string_view shortcut;
};
inline constexpr ActionEntry kActions[] = {
    {"FileNew1", "新規作成(&N)", "新規|新規ファイルの作成", "Ctrl+N"},
    {"FileOpen1", "開く(&O)", "開く|ファイルを開く", "Ctrl+O"},
    {"FileSave1", "保存(&S)", "保存|現在のファイルを保存", "Ctrl+S"},
    {"FileSaveAs1", "名前を付けて保存(&A)...", "名前を付けて保存|現在のファイルをほかの名前で保存",
     ""},
    {"FileExit1", "終了(&X)", "終了|アプリケーションの終了", ""},
    {"EditCut1", "切り取り(&T)", "切り取り|選択部分を切り取り，クリップボードに送る", "Ctrl+X"},
    {"EditCopy1", "コピー(&C)", "コピー|選択範囲をクリップボードにコピー", "Ctrl+C"},
    {"EditPaste1", "貼り付け(&P)", "貼り付け|クリップボードの内容を貼り付ける", "Ctrl+V"},
    {"HelpAbout1", "バージョン情報(&A)...",
     "バージョン情報|プログラム情報，バージョン番号，著作権の表示", ""},
    {"Clipin", "Clipin", "", ""},
    {"Clipout", "Clipout", "", ""},
    {"ImgInc", "ImgInc", "", ""},
    {"ImgDec", "ImgDec", "", ""},
    {"Fit", "Fit", "", ""},
};
const ActionEntry& Action(std::string_view name);

// The menus: each with its caption, hint and items (action names; "-" is a separator).
struct MenuEntry {
  std::string_view name;
  std::string_view caption;
  std::string_view hint;
  std::span<const std::string_view> items;
};
inline constexpr std::string_view kFileItems[] = {"FileOpen1", "FileSave1", "-", "FileExit1"};
inline constexpr std::string_view kHelpItems[] = {"HelpAbout1"};
inline constexpr MenuEntry kMenus[] = {
    {"File1", "ファイル(&F)", "ファイル関連のコマンド", kFileItems},
    {"Help1", "ヘルプ(&H)", "ヘルプトピック", kHelpItems},
};

// The controls of the two tool bars. Every control is kBarHeight high at the top of its bar.
inline constexpr int kBarHeight = 26;
inline constexpr int kSplitterTop = 52;
inline constexpr int kViewLeft = 1;
inline constexpr int kViewTop = 53;
// The client area below the menu before the first sizing, and the window's place.
inline constexpr int kStartClientWidth = 734;
inline constexpr int kStartClientHeight = 262;
inline constexpr int kStartLeft = 197;
inline constexpr int kStartTop = 111;

enum class ControlKind { kToolButton, kButton, kLabel, kCheckBox, kEdit };
struct ControlEntry {
  std::string_view name;
  int bar;  // 1 or 2
  ControlKind kind;
  int left;
  int width;  // 0: as wide as its text
  std::string_view text;
  std::string_view hint;
  std::string_view action;    // the action a button or tool button triggers
  bool caption_left = false;  // check boxes with their caption left of the box
};
inline constexpr ControlEntry kControls[] = {
    {"ToolButton1", 1, ControlKind::kToolButton, 5, 23, "", "", "FileOpen1"},
    {"ToolButton2", 1, ControlKind::kToolButton, 28, 23, "", "", "FileSave1"},
    {"Button_Ci", 1, ControlKind::kButton, 51, 40, "Clipin", "ｸﾘｯﾌﾟﾎﾞｰﾄﾞから取得", "Clipin"},
    {"Button_Co", 1, ControlKind::kButton, 91, 52, "Clipout", "ｸﾘｯﾌﾟﾎﾞｰﾄﾞへ転送", "Clipout"},
    {"Label_W", 1, ControlKind::kLabel, 143, 70, " W:", "画像幅", ""},
    {"Label_H", 1, ControlKind::kLabel, 213, 70, " H:", "画像高", ""},
    {"CheckBox_S", 1, ControlKind::kCheckBox, 283, 140, " 表示部保存/出力", "保存/出力の範囲切替",
     "", true},
    {"Label_Mbs", 1, ControlKind::kLabel, 423, 0, " MBsize", "", ""},
    {"Edit_Mbs", 1, ControlKind::kEdit, 477, 40, "8", "MBサイズ設定", ""},
    {"CheckBox_D", 1, ControlKind::kCheckBox, 517, 93, " MB枠表示", "枠表示ON/OFF切替", "", true},
    {"Edit_S1", 1, ControlKind::kEdit, 610, 10, "", "", ""},
    {"Button_P", 2, ControlKind::kButton, 0, 20, "＋", "拡大", "ImgInc"},
    {"Button_M", 2, ControlKind::kButton, 20, 20, "－", "縮小", "ImgDec"},
    {"Button_F", 2, ControlKind::kButton, 40, 20, "Fit", "原サイズ", "Fit"},
    {"Label_P", 2, ControlKind::kLabel, 60, 60, " 100%", "拡大縮小率", ""},
    {"Label_X", 2, ControlKind::kLabel, 120, 60, kPrefixX, "水平現在位置", ""},
    {"Label_Y", 2, ControlKind::kLabel, 180, 60, kPrefixY, "垂直現在位置", ""},
    {"Edit_S2", 2, ControlKind::kEdit, 240, 5, "Edit_S2", "", ""},
    {"CheckBox_H", 2, ControlKind::kCheckBox, 245, 50, "Hex", "10進/16進切替", ""},
    {"Label_R", 2, ControlKind::kLabel, 295, 50, kPrefixR, "R画素値", ""},
    {"Label_G", 2, ControlKind::kLabel, 345, 50, kPrefixG, "G画素値", ""},
    {"Label_B", 2, ControlKind::kLabel, 395, 50, kPrefixB, "B画素値", ""},
    {"Edit_C", 2, ControlKind::kEdit, 445, 30, "", "色表示", ""},
    {"Label_Mbx", 2, ControlKind::kLabel, 475, 75, kPrefixMbx, "水平MB位置", ""},
    {"Label_Mby", 2, ControlKind::kLabel, 550, 75, kPrefixMby, "垂直MB位置", ""},
    {"Label_Mbn", 2, ControlKind::kLabel, 625, 100, kPrefixMbn, "MB位置(全体)", ""},
};
const ControlEntry& Control(std::string_view name);

// The tab order: the first bar, then the second; each bar in its own order.
inline constexpr std::string_view kTabOrder[] = {
    "Button_Ci", "Button_Co", "Edit_Mbs", "CheckBox_D", "CheckBox_S", "Edit_S1",
    "Button_P",  "Button_M",  "Button_F", "Edit_C",     "CheckBox_H", "Edit_S2"};

}  // namespace corvale::ui
