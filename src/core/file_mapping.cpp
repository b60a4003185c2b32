// Read-only file mappings that survive the file shrinking under them (see FileMapping).
//
// Touching a page of a file mapping that lies past the file's end, or that the system cannot
// read, raises SIGBUS. A handler, installed once, looks the faulting address up among the
// live mappings; for one of ours it puts a page of zeros in the place of the lost one (an
// anonymous mapping over it) and notes the damage, and the access then completes. Faults at
// any other address go to whatever handled SIGBUS before, or end the process as the signal
// would have. The table of live mappings is a fixed array of atomics, so that the handler
// takes no lock and allocates nothing.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/file_io.hpp"

#ifdef __linux__
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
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
  // The system's own action (a fault cannot be ignored): restored, and the signal raised again,
  // which ends the process once the handler returns.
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

}  // namespace

FileMapping::FileMapping(OpenFile& file) noexcept {
  const auto length = static_cast<std::size_t>(file.size_);
  if (length == 0 || length != file.size_ || !InstallHandler()) return;
  void* base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.fd_, 0);
  if (base == MAP_FAILED) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(base);
  for (int i = 0; i < kGuardedRanges; ++i) {
    GuardedRange& range = g_ranges[i];
    std::uintptr_t free = 0;
    if (!range.begin.compare_exchange_strong(free, kClaimed, std::memory_order_acq_rel)) continue;
    range.damaged.store(false, std::memory_order_relaxed);
    range.end.store(begin + length, std::memory_order_release);
    range.begin.store(begin, std::memory_order_release);
    data_ = static_cast<const std::uint8_t*>(base);
    size_ = file.size_;
    mapped_bytes_ = length;
    fd_ = file.fd_;
    slot_ = i;
    return;
  }
  ::munmap(base, length);
}

void FileMapping::Release() noexcept {
  if (data_ != nullptr) ::madvise(const_cast<std::uint8_t*>(data_), mapped_bytes_, MADV_DONTNEED);
}

bool FileMapping::Damaged() const noexcept {
  if (slot_ < 0) return damaged_;
  if (g_ranges[slot_].damaged.load(std::memory_order_acquire)) return true;
  struct stat st {};
  return ::fstat(fd_, &st) != 0 || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) < size_;
}

void FileMapping::Close() noexcept {
  if (data_ == nullptr) return;
  damaged_ = Damaged();
  // Out of the table before the pages go, so that the handler never takes another mapping
  // made at these addresses for this one.
  g_ranges[slot_].begin.store(0, std::memory_order_release);
  ::munmap(const_cast<std::uint8_t*>(data_), mapped_bytes_);
  data_ = nullptr;
  slot_ = -1;
}

#else  // not Linux: no mapping; the caller reads the file.

FileMapping::FileMapping(OpenFile&) noexcept {}
void FileMapping::Release() noexcept {}
bool FileMapping::Damaged() const noexcept { return damaged_; }
void FileMapping::Close() noexcept {}

#endif

FileMapping::~FileMapping() { Close(); }

}  // namespace corvale
