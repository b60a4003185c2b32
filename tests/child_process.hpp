#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

// CORVALE_ASAN: this build runs under AddressSanitizer (whose shadow memory and quarantine make
// address-space limits and resident-memory figures meaningless).
#if defined(__SANITIZE_ADDRESS__)
#define CORVALE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVALE_ASAN 1
#endif
#endif

// Running a piece of a test in a child process (POSIX): for calls that might hang, crash or
// take more memory than they should, so that the test reports it instead of hanging or dying.
namespace corvale::test {

struct ChildLimits {
  // How far the child's address space may grow beyond its size at the start, in MiB; 0 leaves
  // it unlimited. Not applied under AddressSanitizer, which reserves terabytes of it.
  std::uint64_t address_space_mib = 0;
  // The child is stopped (SIGALRM) when it has not finished after this long: a bound on a
  // hang, far above any normal run, never a measure of speed.
  unsigned hang_seconds = 60;
};

// How a child ended and what it reported.
struct ChildResult {
  std::string report;  // what the body returned ("" when it did not return)
  bool exited = false;  // the body returned (exit status 0)
  int signal = 0;       // the signal that ended the child, 0 when none did
  // "killed by signal N", "exited with status N" or "" when the body returned.
  std::string Failure() const;
};

// Runs `body` in a child process within `limits` and returns its report.
ChildResult RunInChild(const std::function<std::string()>& body, const ChildLimits& limits = {});

// Starts `body` in a child process, which exits with status 0 when it returns and 1 when it
// throws; for tests that signal the child or wait for it themselves.
pid_t SpawnChild(const std::function<void()>& body);

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM", "VmSize"); 0 when it is not there.
std::uint64_t StatusKib(const std::string& field);

}  // namespace corvale::test
