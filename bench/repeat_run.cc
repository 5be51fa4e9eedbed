// Runs a command N times, one after the other, with its standard output
// going to FILE, and prints on standard output the CPU time of those runs
// (user plus system, summed over the children) and the wall time of the
// whole series, both in microseconds:
//
//   repeat_run N FILE COMMAND [ARG...]      prints "CPU-US WALL-US"
//
// The bulk benchmark times runs of about a millisecond, mostly process
// start-up. Started from Python, every run would also carry the
// interpreter's work between runs in its wall time and, where Python
// forks, the page faults of its copied address space before exec in its
// CPU time. This launcher is small and starts each run with posix_spawn,
// so what it adds is tiny and the same for every command. FILE is opened
// (created and truncated) in the child before exec, so emptying cat's output
// is counted to cat, as a tool's own fopen(..., "wb") is counted to the tool.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

extern char** environ;

namespace {

long long microseconds(const timeval& t) {
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
}

long long now_microseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("Usage: repeat_run N FILE COMMAND [ARG...]\n", stderr);
    return 2;
  }
  const long runs = std::strtol(argv[1], nullptr, 10);
  const char* output = argv[2];
  char** command = argv + 3;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output,
                                   O_WRONLY | O_CREAT | O_TRUNC, 0666);

  long long cpu = 0;
  const long long start = now_microseconds();
  for (long i = 0; i < runs; ++i) {
    pid_t pid = 0;
    const int error =
        posix_spawnp(&pid, command[0], &actions, nullptr, command, environ);
    if (error != 0) {
      std::fprintf(stderr, "repeat_run: cannot start %s\n", command[0]);
      return 2;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
      std::perror("repeat_run: wait4");
      return 2;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "repeat_run: %s failed (%s %d)\n", command[0],
                   WIFEXITED(status) ? "exit status" : "signal",
                   WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
      return 1;
    }
    cpu += microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
  }
  const long long wall = now_microseconds() - start;
  posix_spawn_file_actions_destroy(&actions);

  std::printf("%lld %lld\n", cpu, wall);
  return 0;
}
