#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/page_memory.hpp"

namespace corvale {

// Whole-file reading and writing for DecodeFile and EncodeFile. File names are UTF-8 on every
// system. Both throw ImageError whose message is the reason only ("it is a folder, not a
// file"); the callers put the file name in front.

// Files larger than this are refused before they are read: no image the viewer accepts
// needs more (kMaxPixels at 4 bytes a pixel is 1 GiB).
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{2} << 30;

// A file's bytes, read into memory that is not cleared first and that is faulted in at once
// (see AllocatePages).
struct FileBytes {
  PageBuffer data;
  std::size_t size = 0;
  std::span<const std::uint8_t> Bytes() const { return {data.get(), size}; }
};

// The bytes of a regular file: at most the size it had when opened, which must not exceed
// kMaxFileBytes. Anything that is not a regular file (a folder, a named pipe, a device, a
// socket) is refused without being read or waited on.
FileBytes ReadRegularFile(const std::string& path);

// A regular file opened for reading at any offset, for decoders that take the file's bytes as
// they need them instead of holding the whole file. Opening makes the checks ReadRegularFile
// makes, with the same errors.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path);
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // The size the file had when opened: nothing past it is read.
  std::uint64_t Size() const { return size_; }
  // Reads up to `n` bytes at `offset` into `out`; fewer only where the file ends (at Size(), or
  // earlier if it shrank meanwhile). Returns the count, or -1 after a read error, whose reason
  // is then ErrorReason(). Throws nothing, so it can be called from a C library's callback.
  std::ptrdiff_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) noexcept;
  std::string ErrorReason() const;
  // The whole file (what ReadRegularFile returns).
  FileBytes ReadAll();

 private:
  friend class FileMapping;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  int error_ = 0;
};

// An open file's bytes (its Size() of them) mapped read-only into memory, for a library that
// reads the file through a pointer. Pages come from the system's file cache as they are first
// touched, so only what has been read is resident, and Release() lets go of every page touched
// so far (they are read again from the file, should they be touched again): a decoder that
// calls it as it goes holds a bounded window of the file instead of all of it.
//
// Reading many 4 KiB pages of a file mapping for the first time costs a page-table walk each,
// which on a virtual machine is several times the cost of the read itself. A reader that knows
// which bytes it reads next says so with Prefetch(): the large pages (2 MiB blocks) holding
// them are then copied from the file into a few blocks of memory on large pages, which are
// moved (not copied) to their place in the mapping, and moved out again when others are
// needed. The mapping holds the file's bytes at every address either way; only where they
// come from differs.
//
// A file that shrinks while mapped would make touching its lost pages end the process (a bus
// error), as would a page the system cannot read. Such a page reads as zeros instead, and
// Damaged() tells: whatever was decoded from the mapping must then be discarded.
//
// Mapping is done on Linux only; elsewhere, or where the system refuses to map the file,
// Data() is null and the caller reads the file otherwise.
class FileMapping {
 public:
  explicit FileMapping(OpenFile& file) noexcept;
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  const std::uint8_t* Data() const { return data_; }
  std::uint64_t Size() const { return size_; }
  // The bytes [offset, offset + length) are read next: see above. Ranges larger than the
  // window blocks together are left to the file's pages, as are small files.
  void Prefetch(std::uint64_t offset, std::uint64_t length) noexcept;
  // Drops every page of the mapping from this process's memory, but for the window blocks.
  void Release() noexcept;
  // Whether some bytes could not be read from the file and read as zeros, or the file is now
  // shorter than the mapping (its lost bytes in the last page read as zeros without a fault).
  bool Damaged() const noexcept;
  // Unmaps the file (at destruction at the latest).
  void Close() noexcept;

 private:
  static constexpr int kWindowBlocks = 3;
  static constexpr std::size_t kAtRest = ~std::size_t{0};
  bool RemoveBlock(int block) noexcept;
  bool PlaceBlock(int block, std::size_t offset) noexcept;

  const std::uint8_t* data_ = nullptr;  // the mapping, on a large-page boundary
  std::uint64_t size_ = 0;
  std::size_t mapped_bytes_ = 0;  // the file's pages: size_ rounded up to whole pages
  std::size_t span_bytes_ = 0;    // the mapping's addresses: size_ rounded up to large pages
  void* reserved_ = nullptr;      // the addresses reserved for the mapping
  std::size_t reserved_bytes_ = 0;
  // The window blocks: where they rest side by side while not in the mapping (made at the first
  // Prefetch), and where in the mapping each one is (kAtRest while at rest).
  std::uint8_t* window_home_ = nullptr;
  void* window_reserved_ = nullptr;
  std::size_t window_reserved_bytes_ = 0;
  std::size_t block_at_[kWindowBlocks] = {kAtRest, kAtRest, kAtRest};
  bool window_usable_ = true;
  bool short_read_ = false;  // a block was filled with fewer bytes than the file had
  int fd_ = -1;
  int slot_ = -1;         // the entry that turns its bus errors into zero pages
  bool damaged_ = false;  // Damaged(), kept when the mapping is closed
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
