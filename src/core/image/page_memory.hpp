#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvale {

// Memory for blocks that are written whole right after they are made: pixel buffers and the
// block statistics' text. Small blocks come from the heap; large ones are mapped from the
// system directly:
// - mapped blocks are fresh pages, known to be zero, and are given back to the system at once
//   when released;
// - blocks of at least kLargePageBytes start on a 2 MiB boundary and are marked for the
//   system's transparent large pages, so that where it gives them a block takes one page fault
//   per 2 MiB instead of one per 4 KiB, 512 times fewer, and as many fewer entries in the
//   processor's address-translation cache. The block is not rounded up to whole large pages,
//   so it takes no more memory than it asks for;
// - pages are faulted in as they are first written, not beforehand: faulting a block in by one
//   system call saves no page fault (each page is still faulted in, only without a trap), so it
//   pays only where traps are dear, and with large pages there are few of them.
// bench/results/page_memory.md has the measurement behind these rules.

// Releases a block: unmaps the bytes that were mapped, or frees a heap block.
class PageRelease {
 public:
  PageRelease() = default;
  explicit PageRelease(std::size_t mapped_bytes) : mapped_bytes_(mapped_bytes) {}
  void operator()(std::uint8_t* p) const noexcept;

 private:
  std::size_t mapped_bytes_ = 0;  // 0: the block came from the heap
};

using PageBuffer = std::unique_ptr<std::uint8_t[], PageRelease>;

struct PageBlock {
  PageBuffer data;
  bool zeroed = false;  // every byte is known to be zero (fresh pages from the system)
};

// Blocks of at least this many bytes are mapped from the system.
inline constexpr std::size_t kMappedBlockBytes = std::size_t{256} << 10;
// Blocks of at least this many bytes are placed for large pages.
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// A block of `bytes` bytes (at least 1), aligned to 16 bytes at least, its contents undefined
// unless `zeroed` says otherwise. Throws std::bad_alloc when the memory cannot be had.
PageBlock AllocatePages(std::size_t bytes);

}  // namespace corvale
