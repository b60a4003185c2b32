/*
 * Cuts the extension or the file name out of a path by scanning back from its end, with
 * IsPathSeparator deciding where a folder's part stops.
 */
#include "core/base/path_names.hpp"

#include <cstddef>

namespace corvale {

bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/' || c == ':';
#else
  return c == '/';
#endif
}

std::string ExtractFileExt(std::string_view path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] == '.') return std::string(path.substr(i));
    // A dot further left belongs to a folder.
    if (IsPathSeparator(path[i])) break;
  }
  return {};
}

std::string ExtractFileName(std::string_view path) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (IsPathSeparator(path[i])) return std::string(path.substr(i + 1));
  }
  return std::string(path);
}

}  // namespace corvale
