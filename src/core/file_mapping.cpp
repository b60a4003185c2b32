// Read-only file mappings that survive the file shrinking under them, with window blocks of
// large pages for the ranges a reader announces (see FileMapping).
//
// Touching a page of a file mapping that lies past the file's end, or that the system cannot
// read, raises SIGBUS. A handler, installed once, looks the faulting address up among the
// live mappings; for one of ours it puts a page of zeros in the place of the lost one (an
// anonymous mapping over it) and notes the damage, and the access then completes. Faults at
// any other address go to whatever handled SIGBUS before, or end the process as the signal
// would have. The table of live mappings is a fixed array of atomics, so that the handler
// takes no lock and allocates nothing.
//
// The mapping sits in a reservation of whole 2 MiB blocks, so that a window block (anonymous
// memory on a large page, filled from the file) can be moved over any block of it with
// mremap and back, replacing the file's pages there in one step each way.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/file_io.hpp"

#ifdef __linux__
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Linux 5.7's flag, for C libraries whose headers predate it; older kernels refuse the call,
// and the window blocks are then not used.
#ifndef MREMAP_DONTUNMAP
#define MREMAP_DONTUNMAP 4
#endif
#endif

namespace corvale {

#ifdef __linux__

namespace {

// A live mapping: [begin, end) in addresses. begin is 0 while the entry is free and kClaimed
// while it is being filled in; the handler skips both.
constexpr std::uintptr_t kClaimed = 1;
struct GuardedRange {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> damaged{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// Mappings that can be live at once; a file opened while all are in use is read otherwise.
constexpr int kGuardedRanges = 64;
GuardedRange g_ranges[kGuardedRanges];

// What SIGBUS did before the handler was installed, and the page size, both set before it is.
struct sigaction g_previous_action {};
std::uintptr_t g_page_bytes = 4096;

void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (info->si_code > 0) {  // raised by a fault, not sent by a process
    for (GuardedRange& range : g_ranges) {
      const std::uintptr_t begin = range.begin.load(std::memory_order_acquire);
      if (begin <= kClaimed || address < begin ||
          address >= range.end.load(std::memory_order_acquire)) {
        continue;
      }
      void* page = reinterpret_cast<void*>(address & ~(g_page_bytes - 1));
      if (::mmap(page, g_page_bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
          MAP_FAILED) {
        range.damaged.store(true, std::memory_order_release);
        return;
      }
      break;
    }
  }
  // Not one of ours: as before the handler was installed.
  if ((g_previous_action.sa_flags & SA_SIGINFO) != 0 && g_previous_action.sa_sigaction != nullptr) {
    g_previous_action.sa_sigaction(signal, info, context);
    return;
  }
  if ((g_previous_action.sa_flags & SA_SIGINFO) == 0 && g_previous_action.sa_handler != SIG_DFL &&
      g_previous_action.sa_handler != SIG_IGN) {
    g_previous_action.sa_handler(signal);
    return;
  }
  // A signal sent by a process that was ignored stays ignored; a fault cannot be: the system's
  // own action is restored and the signal raised again, which ends the process once the
  // handler returns.
  if (info->si_code <= 0 && g_previous_action.sa_handler == SIG_IGN &&
      (g_previous_action.sa_flags & SA_SIGINFO) == 0) {
    return;
  }
  struct sigaction system_action {};
  system_action.sa_handler = SIG_DFL;
  sigemptyset(&system_action.sa_mask);
  ::sigaction(signal, &system_action, nullptr);
  ::raise(signal);
}

bool InstallHandler() {
  static const bool installed = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return false;
    g_page_bytes = static_cast<std::uintptr_t>(page);
    if (::sigaction(SIGBUS, nullptr, &g_previous_action) != 0) return false;
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  return installed;
}

// A large page: the window is made of them and placed on their boundaries.
constexpr std::size_t kBlockBytes = std::size_t{2} << 20;
// Files smaller than this are read from their own pages only: the window blocks would cost
// more than they save.
constexpr std::uint64_t kMinWindowedBytes = std::uint64_t{16} << 20;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) & ~(to - 1); }

// Reserves addresses (no access, no memory) for `bytes` bytes from a large-page boundary;
// the whole reservation, to be given back, goes to `reserved` and `reserved_bytes`.
std::uint8_t* Reserve(std::size_t bytes, void*& reserved, std::size_t& reserved_bytes) {
  reserved_bytes = bytes + kBlockBytes;
  void* p = ::mmap(nullptr, reserved_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
  if (p == MAP_FAILED) {
    reserved = nullptr;
    return nullptr;
  }
  reserved = p;
  return reinterpret_cast<std::uint8_t*>(RoundUp(reinterpret_cast<std::uintptr_t>(p), kBlockBytes));
}

}  // namespace

FileMapping::FileMapping(OpenFile& file) noexcept {
  const auto length = static_cast<std::size_t>(file.size_);
  if (length == 0 || length != file.size_ || length > SIZE_MAX / 2 || !InstallHandler()) return;
  const std::size_t mapped = RoundUp(length, g_page_bytes);
  const std::size_t span = RoundUp(length, kBlockBytes);
  void* reserved = nullptr;
  std::size_t reserved_bytes = 0;
  std::uint8_t* base = Reserve(span, reserved, reserved_bytes);
  if (base == nullptr) return;
  // The file over the start of the reservation; the addresses past its last page stay
  // reserved without access.
  if (::mmap(base, mapped, PROT_READ, MAP_PRIVATE | MAP_FIXED, file.fd_, 0) == MAP_FAILED) {
    ::munmap(reserved, reserved_bytes);
    return;
  }
  const auto begin = reinterpret_cast<std::uintptr_t>(base);
  for (int i = 0; i < kGuardedRanges; ++i) {
    GuardedRange& range = g_ranges[i];
    std::uintptr_t free = 0;
    if (!range.begin.compare_exchange_strong(free, kClaimed, std::memory_order_acq_rel)) continue;
    range.damaged.store(false, std::memory_order_relaxed);
    range.end.store(begin + mapped, std::memory_order_release);
    range.begin.store(begin, std::memory_order_release);
    data_ = base;
    size_ = file.size_;
    mapped_bytes_ = mapped;
    span_bytes_ = span;
    reserved_ = reserved;
    reserved_bytes_ = reserved_bytes;
    fd_ = file.fd_;
    slot_ = i;
    return;
  }
  ::munmap(reserved, reserved_bytes);
}

// Moves window block `block` from the mapping back to its place at rest, and puts the file's
// pages back where it was (past the file's last page, the addresses stay reserved without
// access). MREMAP_DONTUNMAP leaves the addresses the block leaves mapped (reading zeros) until
// the file's pages replace them: the addresses are never free for another mapping to take.
bool FileMapping::RemoveBlock(int block) noexcept {
  const std::size_t offset = block_at_[block];
  if (offset == kAtRest) return true;
  auto* at = const_cast<std::uint8_t*>(data_) + offset;
  if (::mremap(at, kBlockBytes, kBlockBytes, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP,
               window_home_ + block * kBlockBytes) == MAP_FAILED) {
    return false;  // it stays, holding the file's bytes
  }
  block_at_[block] = kAtRest;
  const std::size_t file_part =
      offset < mapped_bytes_ ? std::min(kBlockBytes, mapped_bytes_ - offset) : 0;
  if ((file_part > 0 && ::mmap(at, file_part, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd_,
                               static_cast<off_t>(offset)) == MAP_FAILED) ||
      (file_part < kBlockBytes &&
       ::mmap(at + file_part, kBlockBytes - file_part, PROT_NONE,
              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) == MAP_FAILED)) {
    // What is there reads as zeros rather than the file: the decode is discarded.
    short_read_ = true;
    window_usable_ = false;
    return false;
  }
  return true;
}

// Fills window block `block`, at rest, with the file's bytes at `offset` (none past the file's
// end, as in its last page) and moves it there into the mapping.
bool FileMapping::PlaceBlock(int block, std::size_t offset) noexcept {
  std::uint8_t* home = window_home_ + block * kBlockBytes;
  const auto wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, size_ - offset));
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n = ::pread(fd_, home + got, wanted - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < wanted) short_read_ = true;  // the file shrank, or could not be read
  std::memset(home + got, 0, kBlockBytes - got);
  if (::mremap(home, kBlockBytes, kBlockBytes, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP,
               const_cast<std::uint8_t*>(data_) + offset) == MAP_FAILED) {
    return false;  // a system without the call (before Linux 5.7): the file's pages stay
  }
  block_at_[block] = offset;
  return true;
}

void FileMapping::Prefetch(std::uint64_t offset, std::uint64_t length) noexcept {
  if (data_ == nullptr || !window_usable_ || size_ < kMinWindowedBytes || offset >= size_ ||
      length == 0) {
    return;
  }
  const std::uint64_t end = offset + std::min(length, size_ - offset);
  const auto first = static_cast<std::size_t>(offset / kBlockBytes);
  const auto last = static_cast<std::size_t>((end - 1) / kBlockBytes);
  if (last - first >= static_cast<std::size_t>(kWindowBlocks)) return;
  if (window_home_ == nullptr) {
    constexpr std::size_t kWindowBytes = kWindowBlocks * kBlockBytes;
    window_home_ = Reserve(kWindowBytes, window_reserved_, window_reserved_bytes_);
    if (window_home_ == nullptr ||
        ::mmap(window_home_, kWindowBytes, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
      window_usable_ = false;
      return;
    }
    ::madvise(window_home_, kWindowBytes, MADV_HUGEPAGE);
  }
  for (std::size_t b = first; b <= last; ++b) {
    const std::size_t at = b * kBlockBytes;
    if (std::find(std::begin(block_at_), std::end(block_at_), at) != std::end(block_at_)) continue;
    // A block at rest, or else the one earliest in the file among those not wanted now (reading
    // goes forward through the file).
    int pick = -1;
    for (int k = 0; k < kWindowBlocks; ++k) {
      const std::size_t placed = block_at_[k];
      if (placed != kAtRest && placed >= first * kBlockBytes && placed <= last * kBlockBytes)
        continue;
      if (pick < 0 || placed == kAtRest ||
          (block_at_[pick] != kAtRest && placed < block_at_[pick])) {
        pick = k;
      }
      if (placed == kAtRest) break;
    }
    if (pick < 0 || !RemoveBlock(pick)) return;
    if (!PlaceBlock(pick, at)) {
      window_usable_ = false;
      return;
    }
  }
}

void FileMapping::Release() noexcept {
  if (data_ == nullptr) return;
  // Every page but those of the window blocks in the mapping (which dropping would empty).
  auto* base = const_cast<std::uint8_t*>(data_);
  std::size_t placed[kWindowBlocks];
  std::copy(std::begin(block_at_), std::end(block_at_), placed);
  std::sort(std::begin(placed), std::end(placed));
  std::size_t from = 0;
  for (const std::size_t at : placed) {
    const std::size_t to = std::min(at, mapped_bytes_);
    if (to > from) ::madvise(base + from, to - from, MADV_DONTNEED);
    if (at == kAtRest) return;
    from = at + kBlockBytes;
  }
  if (mapped_bytes_ > from) ::madvise(base + from, mapped_bytes_ - from, MADV_DONTNEED);
}

bool FileMapping::Damaged() const noexcept {
  if (slot_ < 0) return damaged_;
  if (short_read_ || g_ranges[slot_].damaged.load(std::memory_order_acquire)) return true;
  struct stat st {};
  return ::fstat(fd_, &st) != 0 || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) < size_;
}

void FileMapping::Close() noexcept {
  if (data_ == nullptr) return;
  damaged_ = Damaged();
  // Out of the table before the pages go, so that the handler never takes another mapping
  // made at these addresses for this one.
  g_ranges[slot_].begin.store(0, std::memory_order_release);
  ::munmap(reserved_, reserved_bytes_);
  if (window_reserved_ != nullptr) ::munmap(window_reserved_, window_reserved_bytes_);
  data_ = nullptr;
  slot_ = -1;
}

#else  // not Linux: no mapping; the caller reads the file.

FileMapping::FileMapping(OpenFile&) noexcept {}
void FileMapping::Prefetch(std::uint64_t, std::uint64_t) noexcept {}
void FileMapping::Release() noexcept {}
bool FileMapping::Damaged() const noexcept { return damaged_; }
void FileMapping::Close() noexcept {}

#endif

FileMapping::~FileMapping() { Close(); }

}  // namespace corvale
