// Runs one command and prints what it cost, for bench/open_formats.py:
//   wall_us user_us system_us max_rss_kib minor_faults exit_status
// The command is started by fork and exec from this small process, so that its peak resident
// memory is its own: Linux carries the memory high-water mark of the process that calls exec
// into the new program, which from a Python interpreter would be the interpreter's.
// The command's standard output goes to /dev/null.
//
// Usage: bench_run_measured COMMAND [ARG]...

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

long long Microseconds(const timeval& t) { return t.tv_sec * 1000000LL + t.tv_usec; }

long long Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_run_measured COMMAND [ARG]...\n");
    return 2;
  }
  const long long start = Now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    std::perror("wait4");
    return 2;
  }
  const long long wall = Now() - start;
  std::printf("%lld %lld %lld %ld %ld %d\n", wall, Microseconds(usage.ru_utime),
              Microseconds(usage.ru_stime), usage.ru_maxrss, usage.ru_minflt,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
