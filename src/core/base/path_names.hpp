#pragma once

#include <string>
#include <string_view>

// The parts of a file name that the commands look at (UTF-8 paths).
namespace corvale {

// The extension of a file name: from its last dot on, dot included, provided no path
// separator follows that dot; otherwise empty ("a/b.c/d" gives "").
std::string ExtractFileExt(std::string_view path);

// The file name without its folder: the part after the last path separator.
std::string ExtractFileName(std::string_view path);

// True for this platform's path separators ('/' here; '\\', '/' and ':' on Windows).
bool IsPathSeparator(char c);

}  // namespace corvale
