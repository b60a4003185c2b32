#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvale {

// Reading and writing image files for DecodeFile and EncodeFile. File names are UTF-8 on every
// system. Both throw ImageError whose message is the reason only ("it is a folder, not a
// file"); the callers put the file name in front.

// Files larger than this are refused before they are read: no image the viewer accepts
// needs more (kMaxPixels at 4 bytes a pixel is 1 GiB).
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{2} << 30;

// A file descriptor of the C runtime (POSIX's, or the Windows C runtime's), closed with the
// object unless released.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Closes the file held (if any) and holds `fd` instead.
  void reset(int fd = -1) noexcept;
  // Gives up the file without closing it.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// A regular file opened for reading at any offset, which decoders read as they need its bytes
// instead of holding the whole file. Anything that is not a regular file (a folder, a named
// pipe, a device, a socket) is refused without being read or waited on, as is a file larger
// than `max_bytes`: kMaxFileBytes for a picture; a file of frames, of which only one frame is
// read at a time, may be of any length (kAnyFileBytes).
inline constexpr std::uint64_t kAnyFileBytes = ~std::uint64_t{0};
class InputFile {
 public:
  explicit InputFile(const std::string& path, std::uint64_t max_bytes = kMaxFileBytes);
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
  FileDescriptor file_;
  std::uint64_t size_ = 0;
  int error_ = 0;
};

// Where the bytes of a file go as they are made, in order: the file WriteFileReplacing writes,
// or memory (MemorySink). Nothing here throws, so that a C library's callback may write: the
// first failure is kept, every later write does nothing, and the code that called the library
// reports it (ThrowIfFailed) once the library has returned.
class ByteSink {
 public:
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  // Appends `n` bytes. Returns false once the sink has failed.
  bool Write(const void* data, std::size_t n) noexcept {
    if (n <= buffer_.size() - used_) {
      if (n != 0) std::memcpy(buffer_.data() + used_, data, n);
      used_ += n;
      return !Failed();
    }
    return WriteThrough(static_cast<const std::uint8_t*>(data), n);
  }
  bool Write(std::span<const std::uint8_t> bytes) noexcept {
    return Write(bytes.data(), bytes.size());
  }
  bool Write(std::string_view text) noexcept { return Write(text.data(), text.size()); }
  // Passes on what the buffer holds. Returns false once the sink has failed.
  bool Flush() noexcept;

  bool Failed() const noexcept { return error_ != 0 || reason_ != nullptr; }
  // What to tell the user about the failure ("No space left on device").
  std::string FailureReason() const;
  // Throws ImageError with FailureReason() when Failed().
  void ThrowIfFailed() const;

 protected:
  // A sink that gathers small writes in `buffer` (none when empty) before passing them on.
  explicit ByteSink(std::span<std::uint8_t> buffer) noexcept : buffer_(buffer) {}
  ~ByteSink() = default;
  // Passes on `n` bytes; on failure calls Fail and returns false.
  virtual bool Put(const std::uint8_t* data, std::size_t n) noexcept = 0;
  // Records a failure: a system error number, or a reason that lives as long as the program.
  void Fail(int error) noexcept { error_ = error; }
  void Fail(const char* reason) noexcept { reason_ = reason; }

 private:
  bool WriteThrough(const std::uint8_t* data, std::size_t n) noexcept;

  std::span<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;
  const char* reason_ = nullptr;
};

// A sink that keeps the bytes in memory; running out of memory is its failure.
class MemorySink final : public ByteSink {
 public:
  MemorySink() noexcept : ByteSink({}) {}
  // A sink with room for `expected_bytes` from the start, so that a file about that size is
  // never moved while it grows (pages not written are not touched). The room is a hint: when
  // it cannot be had, the sink starts empty and grows as it is written.
  explicit MemorySink(std::size_t expected_bytes) noexcept : ByteSink({}) {
    try {
      bytes_.reserve(expected_bytes);
    } catch (...) {  // std::bad_alloc, or std::length_error past what a vector can hold
    }
  }
  // The bytes written; the sink is empty afterwards.
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  bool Put(const std::uint8_t* data, std::size_t n) noexcept override;
  std::vector<std::uint8_t> bytes_;
};

// Makes the contents of a file: writes them to the sink it is given, in order, and throws on
// any failure (the save then changes nothing).
using FileWriter = std::function<void(ByteSink&)>;

// Writes what `writer` makes to `path` in one step, so that the name holds the old contents or
// the new ones, whole, even after a crash or a power cut:
// - the bytes go, as the writer makes them, through a buffer of kWriteBufferBytes to a new file
//   in the folder of the target (on Linux an unnamed one, linked in only once complete, so that
//   a killed save leaves nothing behind); once the writer has returned, the file is flushed to
//   the disk and replaces the target by a rename; the folder is flushed after the rename;
// - when the writer throws, or a write fails, the new file is removed, the target stays as it
//   was, and the writer's exception (or ImageError with the reason) passes on;
// - a symbolic link is followed to its final target, which is replaced, and the link stays;
// - a replaced file keeps its permission bits, and its owner and group where the process may
//   set them; a new file gets the usual permissions (0666 less the umask);
// - a read-only file, a folder, and anything that is not a regular file (a named pipe, a
//   device, a socket) are refused, never replaced, before the writer runs;
// - a file with several hard links is replaced under this name only: the other names keep
//   the old contents.
void WriteFileReplacing(const std::string& path, const FileWriter& writer);

// Bytes a file is written through at once.
inline constexpr std::size_t kWriteBufferBytes = std::size_t{64} << 10;

// The extended-length form of a full Windows file name (UTF-16), which reaches names longer than
// the 260 characters of the ordinary form: "\\?\C:\folder\file" for a name on a drive,
// "\\?\UNC\server\share\file" for one on a network share. A name already in the extended
// or the device form ("\\?\", "\\.\") is returned as it is. `full_name` is what the system
// makes of a name (GetFullPathNameW), which the extended form takes literally.
std::wstring ExtendedLengthPrefix(std::wstring_view full_name);

#ifdef _WIN32
// The extended-length form of any name, as the system means it: the full name the system makes
// of it (relative names from the current folder, "D:file" from D:'s current folder, "." and
// ".." resolved, trailing dots and spaces dropped), with the prefix above.
std::wstring ExtendedLengthName(std::wstring_view name);
#endif

}  // namespace corvale
