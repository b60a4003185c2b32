#include "core/image/page_memory.hpp"

#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace corvale {

void PageRelease::operator()(std::uint8_t* p) const noexcept {
#ifdef __linux__
  if (mapped_bytes_ != 0) {
    ::munmap(p, mapped_bytes_);
    return;
  }
#endif
  std::free(p);
}

PageBlock AllocatePages(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
#ifdef __linux__
  if (bytes >= kMappedBlockBytes) {
    const std::size_t page = kLargePageBytes;
    const std::size_t small_page = 4096;
    const bool large = bytes >= page;
    const std::size_t length = (bytes + small_page - 1) & ~(small_page - 1);
    // A large block is mapped with room to start it on a 2 MiB boundary; the unused head and
    // tail are given back. Its length stays whole small pages: the part of its last 2 MiB that
    // it does not fill cannot be a large page, so it stays on small ones and the block takes
    // no more memory than it asks for.
    const std::size_t mapped = large ? length + page - small_page : length;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<std::uint8_t*>(raw);
    if (large) {
      const auto address = reinterpret_cast<std::uintptr_t>(start);
      const std::size_t head = ((address + page - 1) & ~(std::uintptr_t{page} - 1)) - address;
      if (head != 0) ::munmap(start, head);
      const std::size_t tail = mapped - head - length;
      if (tail != 0) ::munmap(start + head + length, tail);
      start += head;
      // Only a request: where large pages are off, or none are free, the block has small ones.
      ::madvise(start, length, MADV_HUGEPAGE);
    }
    return {PageBuffer(start, PageRelease(length)), true};
  }
#endif
  void* p = std::malloc(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return {PageBuffer(static_cast<std::uint8_t*>(p)), false};
}

}  // namespace corvale
