// Times whole processes: each command runs --runs times, the commands taking turns so that a
// busy moment of the machine falls on all of them alike, after one untimed run each (page
// cache, dynamic loader). Prints per command: the median and the fastest wall time, the median
// CPU time (user + system; unlike wall time it does not grow while other work holds the
// processors), the largest resident set any run reached and how many runs failed.
//
//   halvane_bench_process [--runs N] --name NAME -- COMMAND ARGS... [--name NAME -- ...]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Command {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> wallMs;
  std::vector<double> cpuMs;
  long maxRssKib = 0;
  int failures = 0;
};

struct RunResult {
  bool ok = false;
  double wallMs = 0;
  double cpuMs = 0;
  long maxRssKib = 0;
};

double Milliseconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

RunResult RunOnce(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0)
    return result;
  if (pid == 0) {
    // Output would only time the terminal.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid)
    return result;
  const auto end = std::chrono::steady_clock::now();
  result.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
  result.cpuMs = Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
  result.maxRssKib = usage.ru_maxrss;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--runs N] --name NAME -- COMMAND ARGS... [--name ...]\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 11;
  std::vector<Command> commands;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--name" && i + 2 < argc && std::string(argv[i + 2]) == "--") {
      Command command;
      command.name = argv[i + 1];
      i += 3;
      for (; i < argc && std::string(argv[i]) != "--name"; ++i)
        command.argv.push_back(argv[i]);
      --i;
      if (command.argv.empty())
        return Usage(argv[0]);
      commands.push_back(std::move(command));
    } else {
      return Usage(argv[0]);
    }
  }
  if (commands.empty())
    return Usage(argv[0]);

  for (Command& command : commands) {
    if (!RunOnce(command.argv).ok)
      ++command.failures;
  }
  for (int run = 0; run < runs; ++run) {
    for (Command& command : commands) {
      const RunResult result = RunOnce(command.argv);
      if (!result.ok) {
        ++command.failures;
        continue;
      }
      command.wallMs.push_back(result.wallMs);
      command.cpuMs.push_back(result.cpuMs);
      command.maxRssKib = std::max(command.maxRssKib, result.maxRssKib);
    }
  }

  for (const Command& command : commands) {
    const double fastest = command.wallMs.empty()
                               ? 0
                               : *std::min_element(command.wallMs.begin(), command.wallMs.end());
    std::printf(
        "%s median_ms=%.3f min_ms=%.3f cpu_median_ms=%.3f max_rss_kib=%ld runs=%zu failures=%d\n",
        command.name.c_str(), Median(command.wallMs), fastest, Median(command.cpuMs),
        command.maxRssKib, command.wallMs.size(), command.failures);
  }
  return 0;
}
