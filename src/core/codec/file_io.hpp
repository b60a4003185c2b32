#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvale {

// Reading and writing image files for DecodeFile and EncodeFile. File names are UTF-8 on every
// system. Both throw ImageError whose message is the reason only ("it is a folder, not a
// file"); the callers put the file name in front.

// Files larger than this are refused before they are read: no image the viewer accepts
// needs more (kMaxPixels at 4 bytes a pixel is 1 GiB).
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{2} << 30;

// A regular file opened for reading at any offset, which decoders read as they need its bytes
// instead of holding the whole file. Anything that is not a regular file (a folder, a named
// pipe, a device, a socket) is refused without being read or waited on, as is a file larger
// than kMaxFileBytes.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The size the file had when opened: nothing past it is read.
  std::uint64_t Size() const { return size_; }
  // Reads up to `n` bytes at `offset` into `out`; fewer only where the file ends (at Size(), or
  // earlier if it shrank meanwhile). Returns the count, or -1 after a read error, whose reason
  // is then ErrorReason(). Throws nothing, so it can be called from a C library's callback.
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) noexcept;
  std::string ErrorReason() const;

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  int error_ = 0;
};

// Writes `data` to `path` in one step, so that the name holds the old contents or the new
// ones, whole, even after a crash or a power cut:
// - the data goes to a new file in the folder of the target (on Linux an unnamed one, linked
//   in only once complete, so that a killed save leaves nothing behind), is flushed to the
//   disk, and replaces the target by a rename; the folder is flushed after the rename;
// - a symbolic link is followed to its final target, which is replaced, and the link stays;
// - a replaced file keeps its permission bits, and its owner and group where the process may
//   set them; a new file gets the usual permissions (0666 less the umask);
// - a read-only file, a folder, and anything that is not a regular file (a named pipe, a
//   device, a socket) are refused, never replaced;
// - a file with several hard links is replaced under this name only: the other names keep
//   the old contents.
void WriteFileReplacing(const std::string& path, std::span<const std::uint8_t> data);

// The extended-length form of a Windows file name (UTF-16), which reaches names longer than the
// 260 characters of the ordinary form: "\\?\C:\folder\file" for a name on a drive,
// "\\?\UNC\server\share\file" for one on a network share. The system takes that form
// literally, so the name is first made what the ordinary form would make of it: relative names
// are taken from `current_folder` (an absolute name; "D:file" from it only when it is on D:,
// else from the root of D:), forward slashes become backslashes, "." and ".." are resolved
// (".." stops at the drive or share), repeated separators are one, and trailing dots and
// spaces of the last part are dropped. A name already in the extended or the device form
// ("\\?\", "\\.\") is returned as it is.
std::wstring ExtendedLengthName(std::wstring_view name, std::wstring_view current_folder);

}  // namespace corvale
