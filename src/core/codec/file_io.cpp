// Reading and writing files, with the system's own calls: POSIX on Linux and the other
// Unix systems, the C runtime's wide-character calls and Win32 on Windows. Both read and write
// through file descriptors of the C runtime, with the same loops.

#include "core/codec/file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/error.hpp"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#endif

namespace corvale {

namespace {

// Bytes moved by one read or write call; the calls take at most about 2 GiB.
constexpr std::size_t kIoChunk = std::size_t{1} << 30;

std::string SystemReason(int err) { return std::generic_category().message(err); }

[[noreturn]] void FailWithErrno(int err) { throw ImageError(SystemReason(err)); }

[[noreturn]] void TooLarge(std::uint64_t max_bytes) {
  if (max_bytes == kMaxFileBytes) throw ImageError("the file is larger than 2 GiB");
  std::string message = "the file is larger than ";
  message += std::to_string(max_bytes);
  message += " bytes";
  throw ImageError(message);
}

// A name for a temporary file: short, so that it fits in any folder where the target's name
// fits, and starting with a dot, so that file managers hide it.
std::string TemporaryName() {
  static thread_local std::mt19937_64 generator(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".corvale-";
#ifdef _WIN32
  std::uint64_t bits = generator() ^ GetCurrentProcessId();
#else
  // The process number too: a child process starts with its parent's generator.
  std::uint64_t bits = generator() ^ (static_cast<std::uint64_t>(::getpid()) << 20);
#endif
  for (int i = 0; i < 12; ++i, bits >>= 4) name += kHex[bits & 15];
  return name + ".tmp";
}

// Attempts at a temporary name before giving up: a clash needs another file of the same
// random name, so more than one attempt means something else is wrong.
constexpr int kNameAttempts = 16;

// ---- The descriptor calls both systems share ----

int CloseDescriptor(int fd) noexcept {
#ifdef _WIN32
  return _close(fd);
#else
  return ::close(fd);
#endif
}

// Reads up to `n` (at most kIoChunk) bytes at `offset`. Returns the count, 0 at the end of the
// file, or -1 with the reason in errno.
std::ptrdiff_t ReadSomeAt(int fd, std::uint8_t* out, std::size_t n,
                          std::uint64_t offset) noexcept {
#ifdef _WIN32
  // The C runtime has no positioned read: seek, then read (a file is read by one thread).
  if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return -1;
  return _read(fd, out, static_cast<unsigned>(n));
#else
  for (;;) {
    const ssize_t r = ::pread(fd, out, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
#endif
}

// Writes all `n` bytes at the file's position. Returns 0, or the error number.
int WriteAll(int fd, const std::uint8_t* data, std::size_t n) noexcept {
  while (n > 0) {
    const std::size_t chunk = std::min(n, kIoChunk);
#ifdef _WIN32
    const int written = _write(fd, data, static_cast<unsigned>(chunk));
#else
    const ssize_t written = ::write(fd, data, chunk);
    if (written < 0 && errno == EINTR) continue;
#endif
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    data += written;
    n -= static_cast<std::size_t>(written);
  }
  return 0;
}

// The sink of WriteFileReplacing: the new file, through a buffer.
class FileSink final : public ByteSink {
 public:
  FileSink(int fd, std::span<std::uint8_t> buffer) noexcept : ByteSink(buffer), fd_(fd) {}

 private:
  bool Put(const std::uint8_t* data, std::size_t n) noexcept override {
    const int err = WriteAll(fd_, data, n);
    if (err != 0) Fail(err);
    return err == 0;
  }
  int fd_;
};

// Runs the writer on the open file `fd` and passes on what is left in the buffer. Throws what
// the writer throws, or ImageError when a write failed.
void WriteContents(int fd, const FileWriter& writer) {
  std::vector<std::uint8_t> buffer(kWriteBufferBytes);
  FileSink sink(fd, buffer);
  writer(sink);
  sink.Flush();
  sink.ThrowIfFailed();
}

#ifndef _WIN32

// Symbolic links followed before the chain is taken for a loop, as the system does (its
// limit for a path is 40).
constexpr int kMaxLinks = 40;

// Why a name that is not a regular file is refused.
std::string NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISFIFO(mode)) return "it is a named pipe (FIFO), not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  return "it is not a regular file";
}

// The name a chain of symbolic links ends in: the file a save replaces, which need not exist
// (a dangling link is written through and creates its target).
std::string FinalTarget(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path current = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    // Anything but a link ends the chain; an lstat failure (a missing file or folder, no
    // permission) is reported by the operations that follow.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current.string();
    if (hops == kMaxLinks) FailWithErrno(ELOOP);
    std::string target(std::max<std::size_t>(static_cast<std::size_t>(st.st_size), 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
      if (n < 0) FailWithErrno(errno);
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(2 * target.size());  // the link changed meanwhile and grew
    }
    const fs::path next = target;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
}

// Gives the new file the old one's owner, group and permission bits (when there is an old
// one), before any data goes in.
void TakeOwnership(int fd, const struct stat* old) {
  if (old == nullptr) return;
  // Owner and group first: changing them clears the set-user-ID and set-group-ID bits, which
  // the mode below sets again. Only a privileged process may give a file away, and a user may
  // choose only a group he belongs to: what is refused stays this process's.
  if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
    (void)::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
  }
  if (::fchmod(fd, old->st_mode & 07777) != 0) FailWithErrno(errno);
}

void Sync(int fd) {
  if (::fsync(fd) != 0) FailWithErrno(errno);
}

// A name in the folder that is removed again unless the save completes.
class TemporaryLink {
 public:
  explicit TemporaryLink(int dir) : dir_(dir) {}
  ~TemporaryLink() {
    if (!name_.empty()) ::unlinkat(dir_, name_.c_str(), 0);
  }
  TemporaryLink(const TemporaryLink&) = delete;
  TemporaryLink& operator=(const TemporaryLink&) = delete;
  void Set(std::string name) { name_ = std::move(name); }
  const std::string& Name() const { return name_; }
  void Release() { name_.clear(); }

 private:
  int dir_;
  std::string name_;
};

// A new file of a temporary name in the folder, which `link` removes again.
FileDescriptor CreateNamed(int dir, mode_t mode, TemporaryLink& link) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = TemporaryName();
    FileDescriptor named(::openat(dir, temp.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (named) {
      link.Set(std::move(temp));
      return named;
    }
    if (errno != EEXIST) FailWithErrno(errno);
  }
  throw ImageError("no temporary file could be made beside it");
}

#ifdef O_TMPFILE
// Gives the unnamed file `fd` a temporary name in the folder. Returns false where that cannot
// be done (no /proc, a file system without the call): the caller then writes a named file.
bool LinkUnnamed(int fd, int dir, TemporaryLink& link) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = TemporaryName();
    // Linking a descriptor directly needs a privilege ordinary users lack on kernels before
    // 6.10; through /proc it does not.
    int result = ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH);
    if (result != 0 && errno != EEXIST) {
      result = ::linkat(AT_FDCWD, proc.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW);
    }
    if (result == 0) {
      link.Set(std::move(name));
      return true;
    }
    const int err = errno;
    if (err == EEXIST) continue;
    if (err == ENOENT || err == EPERM || err == EACCES || err == EXDEV || err == EINVAL ||
        err == EOPNOTSUPP) {
      return false;
    }
    FailWithErrno(err);
  }
  throw ImageError("no temporary file could be made beside it");
}

// Copies the complete file `from` into `to`, for an unnamed file that could not be linked in.
void CopyContents(int from, int to) {
  std::vector<std::uint8_t> buffer(kWriteBufferBytes);
  for (std::uint64_t offset = 0;;) {
    const std::ptrdiff_t n = ReadSomeAt(from, buffer.data(), buffer.size(), offset);
    if (n < 0) FailWithErrno(errno);
    if (n == 0) return;
    if (const int err = WriteAll(to, buffer.data(), static_cast<std::size_t>(n)); err != 0) {
      FailWithErrno(err);
    }
    offset += static_cast<std::uint64_t>(n);
  }
}
#endif

#endif  // !_WIN32

#ifdef _WIN32

// The errors a user meets most, in the same words as on the other systems; the system's own
// text for the rest.
std::string WindowsReason(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return SystemReason(ENOENT);
    case ERROR_ACCESS_DENIED:
      return SystemReason(EACCES);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "the file is in use by another program";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return SystemReason(ENOSPC);
    case ERROR_FILENAME_EXCED_RANGE:
      return SystemReason(ENAMETOOLONG);
    case ERROR_WRITE_PROTECT:
      return SystemReason(EROFS);
    default:
      break;
  }
  std::string text = std::system_category().message(static_cast<int>(err));
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// UTF-8 to the UTF-16 of Windows' file names.
std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  if (text.size() > static_cast<std::size_t>(INT32_MAX))
    throw ImageError("the file name is too long");
  const int length = static_cast<int>(text.size());
  const int wide_length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (wide_length <= 0) throw ImageError("the file name is not valid UTF-8");
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), wide_length);
  return wide;
}

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// A temporary file that is removed again unless the save completes. Declared before the
// descriptor that writes it, so that the file is closed before it is removed.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() {
    if (!name_.empty()) _wunlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void Set(std::wstring name) { name_ = std::move(name); }
  const std::wstring& Name() const { return name_; }
  void Release() { name_.clear(); }

 private:
  std::wstring name_;
};

// The path a handle's file has after every symbolic link and junction, or `fallback` when
// the system cannot tell.
std::wstring FinalPath(HANDLE handle, const std::wstring& fallback) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return fallback;
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n);  // n is the size needed, with the terminating zero
  }
}

// The name the file calls are given: the name itself while its full form fits the ordinary
// form with room for the temporary file's name beside it (MAX_PATH, 260 characters with the
// terminating zero), else its extended-length form (ExtendedLengthName), so that longer names
// open and save too without the program declaring itself long-path aware.
std::wstring SystemName(const std::wstring& name) {
  constexpr std::size_t kRoomForTemporary = 32;
  const std::wstring extended = ExtendedLengthName(name);
  if (!extended.starts_with(L"\\\\?\\")) return name;
  // The prefix stands for "\\" in a network name, for nothing in a drive's.
  const std::size_t prefix = extended.starts_with(L"\\\\?\\UNC\\") ? 6 : 4;
  if (extended.size() - prefix + kRoomForTemporary < MAX_PATH) return name;
  return extended;
}

#endif  // _WIN32

}  // namespace

void FileDescriptor::reset(int fd) noexcept {
  if (fd_ >= 0) CloseDescriptor(fd_);
  fd_ = fd;
}

bool ByteSink::Flush() noexcept {
  const std::size_t n = used_;
  used_ = 0;
  if (Failed()) return false;
  return n == 0 || Put(buffer_.data(), n);
}

bool ByteSink::WriteThrough(const std::uint8_t* data, std::size_t n) noexcept {
  if (!Flush()) return false;
  // A write of a buffer's worth or more goes straight on.
  if (n >= buffer_.size()) return Put(data, n);
  std::memcpy(buffer_.data(), data, n);
  used_ = n;
  return true;
}

std::string ByteSink::FailureReason() const {
  if (reason_ != nullptr) return reason_;
  return error_ != 0 ? SystemReason(error_) : std::string();
}

void ByteSink::ThrowIfFailed() const {
  if (Failed()) throw ImageError(FailureReason());
}

bool MemorySink::Put(const std::uint8_t* data, std::size_t n) noexcept {
  try {
    bytes_.insert(bytes_.end(), data, data + n);
    return true;
  } catch (...) {  // std::bad_alloc, or std::length_error past what a vector can hold
    Fail("there is not enough memory to encode the image");
    return false;
  }
}

std::wstring ExtendedLengthPrefix(std::wstring_view full_name) {
  if (full_name.starts_with(L"\\\\?\\") || full_name.starts_with(L"\\\\.\\")) {
    return std::wstring(full_name);
  }
  if (full_name.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(full_name.substr(2));
  return L"\\\\?\\" + std::wstring(full_name);
}

std::ptrdiff_t InputFile::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) noexcept {
  if (offset >= size_) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
  std::size_t got = 0;
  while (got < n) {
    const std::ptrdiff_t r =
        ReadSomeAt(file_.get(), out + got, std::min(n - got, kIoChunk), offset + got);
    if (r < 0) {
      error_ = errno;
      return -1;
    }
    if (r == 0) break;  // the file shrank meanwhile
    got += static_cast<std::size_t>(r);
  }
  return static_cast<std::ptrdiff_t>(got);
}

std::string InputFile::ErrorReason() const { return SystemReason(error_); }

#ifndef _WIN32

InputFile::InputFile(const std::string& path, std::uint64_t max_bytes) {
  // O_NONBLOCK: opening a named pipe does not wait for a writer, so that it can be refused
  // below; a regular file reads as usual.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file) {
    const int err = errno;
    struct stat st {};
    // A socket cannot be opened at all: say what it is.
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0) throw ImageError(NotAFile(st.st_mode));
    FailWithErrno(err);
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) FailWithErrno(errno);
  if (!S_ISREG(st.st_mode)) throw ImageError(NotAFile(st.st_mode));
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) TooLarge(max_bytes);
  // The size the file has now; a file that grows meanwhile is read no further.
  size_ = static_cast<std::uint64_t>(st.st_size);
  file_.reset(file.release());
}

void WriteFileReplacing(const std::string& path, const FileWriter& writer) {
  namespace fs = std::filesystem;
  const fs::path target = FinalTarget(path);
  const std::string name = target.filename().string();

  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  if (replacing) {
    if (!S_ISREG(old.st_mode)) throw ImageError(NotAFile(old.st_mode));
    // A read-only file is not replaced, even where the user could: no write permission bit
    // set is taken as read-only, for every user alike.
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      throw ImageError("the file is read-only");
    }
    // Opening for writing neither truncates nor creates, but fails on a file this user may not
    // write. O_NONBLOCK: should the name have become a named pipe meanwhile, the open fails
    // instead of waiting for a reader.
    FileDescriptor probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!probe) FailWithErrno(errno);
  } else if (errno != ENOENT) {
    FailWithErrno(errno);
  }
  if (name.empty() || name == "." || name == "..") FailWithErrno(EISDIR);

  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) FailWithErrno(errno);
  // A replacing file starts private and takes the old file's mode before any data goes in;
  // a new one gets the usual 0666 less the umask.
  const mode_t create_mode = replacing ? S_IRUSR | S_IWUSR : 0666;
  const struct stat* keep = replacing ? &old : nullptr;

  // Removes the temporary name unless the rename below took it; declared before the files, so
  // that they are closed first.
  TemporaryLink link(dir.get());
  bool written = false;
#ifdef O_TMPFILE
  // An unnamed file in the folder, given a name only once complete: a save killed before
  // that leaves nothing behind. File systems without unnamed files refuse the call. It is
  // opened for reading too, so that it can be copied where it cannot be given a name.
  if (FileDescriptor unnamed(::openat(dir.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, create_mode));
      unnamed) {
    TakeOwnership(unnamed.get(), keep);
    WriteContents(unnamed.get(), writer);
    Sync(unnamed.get());
    if (!LinkUnnamed(unnamed.get(), dir.get(), link)) {
      // Complete, but it cannot be given a name: copied into a named file (the writer runs
      // once only).
      const FileDescriptor named = CreateNamed(dir.get(), create_mode, link);
      TakeOwnership(named.get(), keep);
      CopyContents(unnamed.get(), named.get());
      Sync(named.get());
    }
    written = true;
  }
#endif
  if (!written) {
    // A named file from the start: a save killed while writing leaves it behind.
    const FileDescriptor named = CreateNamed(dir.get(), create_mode, link);
    TakeOwnership(named.get(), keep);
    WriteContents(named.get(), writer);
    Sync(named.get());
  }

  if (::renameat(dir.get(), link.Name().c_str(), dir.get(), name.c_str()) != 0) {
    FailWithErrno(errno);
  }
  link.Release();
  // The rename is on the disk once the folder is. Some file systems cannot flush a folder
  // and say so; on those the rename is as safe as they make it.
  if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != EOPNOTSUPP && errno != EROFS) {
    FailWithErrno(errno);
  }
}

#else  // _WIN32

std::wstring ExtendedLengthName(std::wstring_view name) {
  if (name.starts_with(L"\\\\?\\") || name.starts_with(L"\\\\.\\")) return std::wstring(name);
  // The system's own resolution: the current folder (of the name's drive, for "D:file"), "."
  // and "..", separators, and the trailing dots and spaces the ordinary form drops.
  const std::wstring input(name);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(input.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return input;  // the system cannot make a full name of it: left to the calls
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);  // n is the size needed, with the terminating zero
  }
  return ExtendedLengthPrefix(full);
}

InputFile::InputFile(const std::string& path, std::uint64_t max_bytes) {
  const std::wstring wide = SystemName(Widen(path));
  FileDescriptor file(_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
  if (!file) {
    const int err = errno;
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw ImageError("it is a folder, not a file");
    }
    FailWithErrno(err);
  }
  struct _stat64 st {};
  if (_fstat64(file.get(), &st) != 0) FailWithErrno(errno);
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) throw ImageError("it is a folder, not a file");
  if ((st.st_mode & _S_IFMT) == _S_IFCHR) throw ImageError("it is a device, not a file");
  if ((st.st_mode & _S_IFMT) != _S_IFREG) throw ImageError("it is not a regular file");
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) TooLarge(max_bytes);
  // The size the file has now; a file that grows meanwhile is read no further.
  size_ = static_cast<std::uint64_t>(st.st_size);
  file_.reset(file.release());
}

void WriteFileReplacing(const std::string& path, const FileWriter& writer) {
  std::wstring target = Widen(path);
  if (target.empty()) FailWithErrno(ENOENT);
  target = SystemName(target);
  {
    // Opened for no access at all, only to look at what the name is.
    std::unique_ptr<void, HandleCloser> existing(
        CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (existing.get() == INVALID_HANDLE_VALUE) {
      existing.release();
      const DWORD err = GetLastError();
      if (err != ERROR_FILE_NOT_FOUND) throw ImageError(WindowsReason(err));
    } else {
      BY_HANDLE_FILE_INFORMATION info{};
      if (!GetFileInformationByHandle(existing.get(), &info)) {
        if (GetFileType(existing.get()) != FILE_TYPE_DISK) {
          throw ImageError("it is a device, not a file");
        }
        throw ImageError(WindowsReason(GetLastError()));
      }
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw ImageError("it is a folder, not a file");
      }
      if (GetFileType(existing.get()) != FILE_TYPE_DISK) {
        throw ImageError("it is a device, not a file");
      }
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        throw ImageError("the file is read-only");
      }
      // A symbolic link is replaced at its final target, and the link stays.
      target = FinalPath(existing.get(), target);
    }
  }

  // The new file goes beside the target, so that the move below is a rename on one volume.
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  TemporaryFile temp;
  FileDescriptor out;
  for (int attempt = 0; attempt < kNameAttempts && !out; ++attempt) {
    const std::string name = TemporaryName();
    std::wstring candidate = folder + std::wstring(name.begin(), name.end());
    out.reset(_wopen(candidate.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE));
    if (out) {
      temp.Set(std::move(candidate));
    } else if (errno != EEXIST) {
      FailWithErrno(errno);
    }
  }
  if (!out) throw ImageError("no temporary file could be made beside it");

  WriteContents(out.get(), writer);
  // The data reaches the disk before the file takes the target's name.
  if (_commit(out.get()) != 0) FailWithErrno(errno);
  if (CloseDescriptor(out.release()) != 0) FailWithErrno(errno);
  if (!MoveFileExW(temp.Name().c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    throw ImageError(WindowsReason(GetLastError()));
  }
  temp.Release();
}

#endif  // _WIN32

}  // namespace corvale
