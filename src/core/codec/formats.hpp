#pragma once

#include <string_view>

namespace corvale {

// The format a file name selects. The values are the codes the viewer has always used:
// 0 for none, 2 to 6 for the five formats (1 is never produced).
enum class FormatCode : int { kNone = 0, kBmp = 2, kJpeg = 3, kTiff = 4, kGif = 5, kPng = 6 };

// Format for opening: the extension (".bmp", ".jpg", ".tif", ".gif", ".png") in any letter
// case; kNone for any other extension (".jpeg", ".tiff" included) or none.
FormatCode OpenFormatCode(std::string_view path);

// Format for saving: the same five extensions, exactly in lower case; kNone otherwise
// (".BMP", ".Png", ".jpeg" and names without an extension included).
FormatCode SaveFormatCode(std::string_view path);

// Short name of a format for messages ("BMP", "JPEG", ...).
std::string_view FormatName(FormatCode code);

}  // namespace corvale
