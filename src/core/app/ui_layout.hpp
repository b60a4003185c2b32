#pragma once

#include <span>
#include <string>
#include <string_view>

#include <vector>

#include "core/app/ui_texts.hpp"
#include "core/app/viewer_state.hpp"

// The main window's controls, actions and menus, what each control shows and holds, and the
// About box's design, held once for every front end (the fixed texts are in ui_texts.hpp).
// Positions and sizes of the main window are design pixels at 96 dpi.
namespace corvale::ui {

// The build tag the caption and the About box show: the pointer width of this build.
constexpr std::string_view BuildTag() { return sizeof(void*) == 8 ? "64" : "32"; }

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

// A control of a window: the main window's are placed in its tool bars (kBarHeight high at
// the top of bar 1 or 2), the inspector's anywhere in its client area (bar 0). kText is a label
// of several lines in a fixed-pitch font (figures in columns).
enum class ControlKind { kToolButton, kButton, kLabel, kCheckBox, kEdit, kChoice, kText };
// The part of a window a control belongs to: the part always shown, or the inspector's JPEG
// page, shown only while it is open.
enum class ControlPage { kMain, kJpeg, kPlanes };
struct ControlEntry {
  std::string_view name;
  int bar;  // the main window's tool bar, 1 or 2; 0: the window's client area
  ControlKind kind;
  int left;
  int width;  // 0: as wide as its text
  std::string_view text;  // a label's first text, a caption, an edit's text, a choice's item
  std::string_view hint;  // the tooltip
  std::string_view action;    // what a button, tool button, check box or choice runs
  bool caption_left = false;  // check boxes with their caption left of the box
  int top = 0;                // in its bar or in the client area
  int height = kBarHeight;
  std::string_view accessible = {};  // the name screen readers announce
  std::span<const std::string_view> items = {};  // a choice's items
  ControlPage page = ControlPage::kMain;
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

// Which control shows which text of a snapshot, in the order a front end sets them (the
// caption goes to the window's title, the swatch colour to kSwatchControl's background).
struct ShownText {
  std::string_view control;
  const std::string& (*text)(const Snapshot& state);
};
inline constexpr ShownText kShownTexts[] = {
    {"Label_P", [](const Snapshot& s) -> const std::string& { return s.zoom_text; }},
    {"Label_W", [](const Snapshot& s) -> const std::string& { return s.width_text; }},
    {"Label_H", [](const Snapshot& s) -> const std::string& { return s.height_text; }},
    {"Label_X", [](const Snapshot& s) -> const std::string& { return s.readouts.x; }},
    {"Label_Y", [](const Snapshot& s) -> const std::string& { return s.readouts.y; }},
    {"Label_R", [](const Snapshot& s) -> const std::string& { return s.readouts.r; }},
    {"Label_G", [](const Snapshot& s) -> const std::string& { return s.readouts.g; }},
    {"Label_B", [](const Snapshot& s) -> const std::string& { return s.readouts.b; }},
    {"Label_Mbx", [](const Snapshot& s) -> const std::string& { return s.readouts.mbx; }},
    {"Label_Mby", [](const Snapshot& s) -> const std::string& { return s.readouts.mby; }},
    {"Label_Mbn", [](const Snapshot& s) -> const std::string& { return s.readouts.mbn; }},
};
inline constexpr std::string_view kSwatchControl = "Edit_C";

// Which control holds which setting: the check boxes' ticks and the macroblock size's text.
struct CheckSetting {
  std::string_view control;
  bool ControlSettings::*setting;
};
inline constexpr CheckSetting kCheckSettings[] = {
    {"CheckBox_D", &ControlSettings::grid},
    {"CheckBox_H", &ControlSettings::hex},
    {"CheckBox_S", &ControlSettings::save_view},
};
inline constexpr std::string_view kMacroblockControl = "Edit_Mbs";

// ---- The inspector ----
// The inspector window: its caption, the key of the main window that opens and closes it, and
// the size of its client area in design pixels (96 dpi).
inline constexpr std::string_view kInspectorCaption = "ブロック情報";
inline constexpr std::string_view kInspectorShortcut = "Ctrl+I";
inline constexpr Size kInspectorClient{800, 444};
// With the JPEG page open the window widens to hold it at its right.
inline constexpr Size kInspectorClientWithJpeg{1350, 560};
// With a picture that has sample planes of its own (a file of frames), the planes page below.
inline constexpr Size kInspectorClientWithPlanes{800, 590};
// Which of the inspector's pages show: the JPEG page while it is open, the planes page while
// the picture has planes.
struct InspectorPages {
  bool jpeg = false;
  bool planes = false;
  friend bool operator==(const InspectorPages&, const InspectorPages&) = default;
};
InspectorPages ShownPages(const Snapshot& state);
bool PageShown(const InspectorPages& pages, ControlPage page);
// The inspector's client size for the pages shown.
Size InspectorClientSize(const InspectorPages& pages);

// Its controls, in the tab order, in the main window's table format (ControlEntry, with bar 0:
// placed in the client area). Labels show their text (the changing ones are set through
// MakeInspectorTexts and AppendReferenceTexts); buttons run their action through
// Controller::Execute, as do check boxes when clicked and choices when the user picks an item;
// a choice holds its `items`, an edit box its text, both read into ControlSettings
// (kInspectorChoiceSettings, kInspectorEditSettings) whenever a command runs. `accessible` is
// the name screen readers announce. The JPEG page's controls show only while it is open.
const std::vector<ControlEntry>& InspectorControls();
inline constexpr std::string_view kMatrixChoiceControl = "Choice_Matrix";
inline constexpr std::string_view kShownChoiceControl = "Choice_Shown";
inline constexpr std::string_view kAmpChoiceControl = "Choice_Amp";
inline constexpr std::string_view kCriterionChoiceControl = "Choice_Criterion";
inline constexpr std::string_view kCriterionChannelControl = "Choice_CriterionChannel";
inline constexpr std::string_view kThresholdControl = "Edit_Threshold";
inline constexpr std::string_view kValuesCheckControl = "Check_Values";
inline constexpr std::string_view kJpegCheckControl = "Check_Jpeg";
inline constexpr std::string_view kFalseColourControl = "Check_FalseColour";
inline constexpr std::string_view kJpegMcuButton = "Button_JpegMbMcu";
inline constexpr std::string_view kJpegCoefficientChoice = "Choice_JpegCoef";
inline constexpr std::string_view kRefQualityControl = "Edit_RefQuality";
inline constexpr std::string_view kRefSamplingChoice = "Choice_RefSampling";
inline constexpr std::string_view kMapFigureChoice = "Choice_MapFigure";
inline constexpr std::string_view kMapLowControl = "Edit_MapLow";
inline constexpr std::string_view kMapHighControl = "Edit_MapHigh";
inline constexpr std::string_view kFrameControl = "Edit_Frame";
inline constexpr std::string_view kYuvMatrixChoice = "Choice_YuvMatrix";
inline constexpr std::string_view kYuvRangeChoice = "Choice_YuvRange";

// The state a command left in the inspector's check boxes and in the choices that follow the
// viewer's state (the shown picture and its amplification): a front end sets them at every
// Present. None for a control whose state is the user's alone.
std::optional<bool> InspectorChecked(const Snapshot& state, std::string_view control);
std::optional<int> InspectorChoiceIndex(const Snapshot& state, std::string_view control);
// Whether a control can be used now; none for the controls that always can.
std::optional<bool> InspectorEnabled(const Snapshot& state, std::string_view control);

// The inspector's keys while it has the focus ("Shift+Left": Left with Shift held) and the
// actions they run. The main window's keys keep their meanings.
struct InspectorKey {
  std::string_view key;
  std::string_view action;
};
inline constexpr InspectorKey kInspectorKeys[] = {
    {"Left", "ProbeLeft"},
    {"Right", "ProbeRight"},
    {"Up", "ProbeUp"},
    {"Down", "ProbeDown"},
    {"Shift+Left", "ProbeBlockLeft"},
    {"Shift+Right", "ProbeBlockRight"},
    {"Shift+Up", "ProbeBlockUp"},
    {"Shift+Down", "ProbeBlockDown"},
    {"Home", "ProbeHome"},
    {"Ctrl+C", "CopyReadout"},
    {"Ctrl+B", "CopyBlock"},
    {"Ctrl+J", "CopyJpegCoefficients"},
    {"Ctrl+I", "ToggleInspector"},
    {"Escape", "ToggleInspector"},
    {"Space", "FlipToB"},
    {"N", "NextDiff"},
    {"Shift+N", "PrevDiff"},
    {"PgDown", "NextFrame"},
    {"PgUp", "PrevFrame"},
};
// The main window's keys beyond its actions' shortcuts and kInspectorShortcut: wherever the
// focus is in that window, they step through the frames of a file of frames.
inline constexpr InspectorKey kMainWindowKeys[] = {
    {"PgDown", "NextFrame"},
    {"PgUp", "PrevFrame"},
};
// The inspector's keys that an edit box keeps while it has the focus: they type or move the
// caret there (the action names the edit box's own use). Its other keys stay the inspector's.
inline constexpr InspectorKey kKeysAnEditKeeps[] = {
    {"Left", "EditBox"}, {"Right", "EditBox"},   {"Home", "EditBox"},  {"Space", "EditBox"},
    {"N", "EditBox"},    {"Shift+N", "EditBox"}, {"Ctrl+C", "EditBox"},
};
// Keys whose release runs an action: the space bar shows B only while it is held. A front end
// ignores the repeats of a held key.
inline constexpr InspectorKey kInspectorReleaseKeys[] = {
    {"Space", "FlipBack"},
};

// Which choice of the inspector sets which setting, as the index of its item.
struct ChoiceSetting {
  std::string_view control;
  int ControlSettings::*setting;
};
inline constexpr ChoiceSetting kInspectorChoiceSettings[] = {
    {kMatrixChoiceControl, &ControlSettings::matrix_choice},
    {kShownChoiceControl, &ControlSettings::shown_choice},
    {kAmpChoiceControl, &ControlSettings::amp_choice},
    {kCriterionChoiceControl, &ControlSettings::criterion_choice},
    {kCriterionChannelControl, &ControlSettings::criterion_channel_choice},
    {kJpegCoefficientChoice, &ControlSettings::jpeg_coefficient_choice},
    {kRefSamplingChoice, &ControlSettings::ref_sampling_choice},
    {kMapFigureChoice, &ControlSettings::map_figure_choice},
    {kYuvMatrixChoice, &ControlSettings::yuv_matrix_choice},
    {kYuvRangeChoice, &ControlSettings::yuv_range_choice},
};
// Which edit box of the inspector holds which setting's text.
struct EditSetting {
  std::string_view control;
  std::string ControlSettings::*setting;
};
inline constexpr EditSetting kInspectorEditSettings[] = {
    {kThresholdControl, &ControlSettings::threshold_text},
    {kRefQualityControl, &ControlSettings::ref_quality_text},
    {kMapLowControl, &ControlSettings::map_low_text},
    {kMapHighControl, &ControlSettings::map_high_text},
    {kFrameControl, &ControlSettings::frame_text},
};

// The About box: a fixed-size box with a sunken panel holding the (empty) picture area and the
// four texts, and an OK button below it. Designed at kDesignDpi pixels per inch and scaled to
// the screen it shows on.
struct DesignRect {
  int left;
  int top;
  int width;
  int height;
};
struct DesignPoint {
  int x;
  int y;
};
struct AboutLayout {
  int design_dpi;
  int font_pixels;     // the height of its characters
  Size client;         // the box inside its frame
  DesignRect panel;    // in the box
  DesignRect ok;       // in the box
  DesignRect picture;  // in the panel, as are the texts
  DesignPoint product_name;
  DesignPoint version;
  DesignPoint copyright;
  DesignPoint comments;
  int comments_width;  // the comment wraps at blanks within this, widened to its longest word
};
inline constexpr AboutLayout kAboutBox{
    120,
    14,
    {367, 268},
    {10, 10, 346, 198},
    {148, 219, 80, 41},
    {10, 10, 80, 70},
    {108, 20},
    {108, 49},
    {10, 98},
    {10, 128},
    64,
};

}  // namespace corvale::ui
