#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/app/viewer_state.hpp"

// The program's fixed texts, held once for every front end and the command-line program, and
// the timing of the progress dialog that goes with them.
namespace corvale::ui {

inline constexpr std::string_view kProgramName = "Corvale";
inline constexpr std::string_view kVersionNumber = "1.10";
inline constexpr std::string_view kVersionText = "バージョン 1.10";
inline constexpr std::string_view kCopyrightText = "Copyright (C) 2026 The Corvale developers";
inline constexpr std::string_view kCommentsText = "Simple_Image_Viewer(Basic)";
inline constexpr std::string_view kAboutCaption = "バージョン情報";
// The main window's caption: the program's name, the build tag and the source shown, then
// kCaptionHint.
inline constexpr std::string_view kCaptionHint = " 【ドラッグで移動】";
// The source name of a picture pasted from the clipboard.
inline constexpr std::string_view kClipboardSource = "Clipboard";
// The caption of the main window for a source ("" at start-up, a file's name,
// kClipboardSource).
std::string Caption(std::string_view os, std::string_view source_name);
// The About box's texts for the build tag `os`.
AboutTexts MakeAboutTexts(std::string_view os);

// Save of the view when nothing was ever rendered.
inline constexpr std::string_view kNoViewMessage = "Cannot assign a TPicture to a TBitmap";
// The one filter of the Open and Save dialogs, as it is shown.
inline constexpr std::string_view kImageFileFilter = "画像ファイル (*.bmp *.jpg *.tif *.gif *.png)";
// The inspector's Open dialogs (its "開く" and "参照を開く") list files of frames as well.
inline constexpr std::string_view kImageAndFrameFileFilter =
    "画像・フレームファイル (*.bmp *.jpg *.tif *.gif *.png *.y4m *.yuv)";
// The clipboard holds no picture.
inline constexpr std::string_view kInvalidClipboardFormat = "Invalid clipboard format";

// The inspector's copy commands with nothing to copy.
inline constexpr std::string_view kNothingProbedMessage =
    "No pixel is probed yet: press on the picture first.";
inline constexpr std::string_view kNoBlockProbedMessage =
    "No macroblock is probed: press on the picture with a macroblock size of 1 or more.";

// The "確認" box and the messages it shows for a name whose extension is not one of the five.
inline constexpr std::string_view kConfirmCaption = "確認";
inline constexpr std::string_view kOpenExtensionMessage =
    "入力画像がbmp,jpg,tif,gif,pngではありません。";
inline constexpr std::string_view kSaveExtensionMessage =
    "保存画像がbmp,jpg,tif,gif,pngではありません。";

// The progress dialog of long work: it shows once the work has run kProgressDelayMs
// milliseconds, captioned with the program's name, with a Cancel button.
inline constexpr int kProgressDelayMs = 500;
inline constexpr std::string_view kProgressCancel = "キャンセル";
// Its line of text: "処理中…" while the rows in all are not known yet, else
// "処理中… done / total 行".
std::string ProgressText(std::uint64_t done, std::uint64_t total);

}  // namespace corvale::ui
