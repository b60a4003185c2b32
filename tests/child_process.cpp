/*
 * Runs test code in a forked child and turns its end into a ChildResult. RunInChild sends the
 * body's report back through a pipe, sets the limits inside the child, and reads to the end before
 * it collects the exit status. SpawnChild is the bare fork underneath it.
 */
#include "child_process.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace corvale::test {

std::string ChildResult::Failure() const {
  if (signal != 0) return "killed by signal " + std::to_string(signal);
  if (!exited) return "exited with an error status";
  return "";
}

pid_t SpawnChild(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    try {
      body();
    } catch (...) {
      // _exit skips the exit handlers and stdio buffers copied from the parent, which would
      // otherwise run or print a second time.
      _exit(1);
    }
    _exit(0);
  }
  return pid;
}

ChildResult RunInChild(const std::function<std::string()>& body, const ChildLimits& limits) {
  ChildResult result;
  int out[2];
  if (pipe(out) != 0) {
    result.report = "no pipe";
    return result;
  }
  const pid_t pid = SpawnChild([&] {
    close(out[0]);
    alarm(limits.hang_seconds);
#ifndef CORVALE_ASAN
    if (limits.address_space_mib != 0) {
      // RLIMIT_AS bounds the total size, so the present size is added: 100000 KiB and 64 MiB give
      // (100000 + 65536) * 1024 bytes.
      const rlim_t bytes = (StatusKib("VmSize") + limits.address_space_mib * 1024) * 1024;
      const rlimit as{bytes, bytes};
      setrlimit(RLIMIT_AS, &as);
    }
#endif
    const std::string report = body();
    // A pipe may take only part of a long report at once, so the loop continues from `done`.
    for (std::size_t done = 0; done < report.size();) {
      const ssize_t n = write(out[1], report.data() + done, report.size() - done);
      if (n <= 0) _exit(1);
      done += static_cast<std::size_t>(n);
    }
  });
  // While the parent holds a write end, read never reports the end of the data. Waiting comes
  // after reading, since a child blocked on a full pipe would never exit.
  close(out[1]);
  std::string report;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    report.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  result.exited = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.signal = pid > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (result.exited) result.report = std::move(report);
  return result;
}

std::uint64_t StatusKib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon makes the whole name match, and strtoull skips the blanks before the number and
    // stops at the unit.
    if (line.rfind(field + ":", 0) == 0)
      return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return 0;
}

}  // namespace corvale::test
