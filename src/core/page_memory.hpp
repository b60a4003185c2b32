#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvale {

// Memory for blocks that are written whole right after they are made: pixel buffers. Small
// blocks come from the heap; large ones are mapped from the system directly
// and faulted in at once, before they are written:
// - blocks of at least kLargePageBytes start on a 2 MiB boundary, take whole 2 MiB pages and
//   are marked for the system's transparent large pages, so that a 600 MB image takes some
//   300 page faults instead of 150,000 where the system gives large pages;
// - where it gives only 4 KiB pages (large pages off, or none to be had), the block is still
//   faulted in by one system call rather than one fault per page on first touch, which is
//   what costs most on virtual machines;
// - mapped blocks are freed back to the system at once when released.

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
