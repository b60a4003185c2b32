#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/error.hpp"

namespace corvale {

// Long work (decoding or encoding a file) reports how far it is and asks whether to stop.
// Reports may come from another thread than the one that reads them and cancels.
class Progress {
 public:
  void Report(std::uint64_t done, std::uint64_t total) {
    total_.store(total, std::memory_order_relaxed);
    done_.store(done, std::memory_order_relaxed);
  }
  std::uint64_t Done() const { return done_.load(std::memory_order_relaxed); }
  std::uint64_t Total() const { return total_.load(std::memory_order_relaxed); }
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  std::atomic<bool> cancelled_{false};
};

// What the codecs call once per row (or strip, or pass) they finish: reports `done` of `total`
// rows and throws Cancelled when the user asked to stop. Nothing happens without a Progress.
inline void ReportRows(Progress* progress, std::uint64_t done, std::uint64_t total) {
  if (progress == nullptr) return;
  progress->Report(done, total);
  if (progress->Cancelled()) throw Cancelled();
}

}  // namespace corvale
