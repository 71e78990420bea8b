/*
 * Runs the built tool as a POSIX child process, reads its standard output and error through two
 * pipes and reacts to what it prints. RunFlash turns its two trigger strings into FlashStep
 * entries for RunFlashSteps. RunFlashSteps forks, then polls both pipes until each reaches end of
 * file, and after every read it takes as many pending steps as the text seen so far allows. The
 * child's environment is built in the parent, and the exit status is decoded once both pipes are
 * closed.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "flash_process.h"

namespace halvane::test {

FlashRun RunFlash(const std::vector<std::string>& args, const std::filesystem::path& configHome,
                  const std::string& interruptWhenOutputHas,
                  const std::string& interruptAgainWhenErrorHas) {
  std::vector<FlashStep> steps;
  if (!interruptWhenOutputHas.empty()) {
    // The second interrupt is queued behind the first, so it is only checked after the first step
    // has fired.
    steps.push_back({FlashStep::Stream::Out, interruptWhenOutputHas, SIGINT});
    if (!interruptAgainWhenErrorHas.empty())
      steps.push_back({FlashStep::Stream::Err, interruptAgainWhenErrorHas, SIGINT});
  }
  return RunFlashSteps(args, configHome, steps);
}

FlashRun RunFlashSteps(const std::vector<std::string>& args,
                       const std::filesystem::path& configHome,
                       const std::vector<FlashStep>& steps) {
  FlashRun run;
  int outPipe[2];
  int errPipe[2];
  // If a pipe cannot be made, the run comes back with status -1 and no output.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    return run;

  std::vector<std::string> argv = {HALVANE_FLASH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& arg : argv)
    cargv.push_back(arg.data());
  cargv.push_back(nullptr);

  // The environment is made before the fork: the child only redirects and executes.
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    // These variables are dropped so that the copies added below are the only ones the child sees.
    if (!entry.starts_with("XDG_CONFIG_HOME=") && !entry.starts_with("ASAN_OPTIONS=") &&
        !entry.starts_with("UBSAN_OPTIONS=") && !entry.starts_with("TSAN_OPTIONS=")) {
      environment.emplace_back(entry);
    }
  }
  environment.push_back("XDG_CONFIG_HOME=" + configHome.string());
  // A sanitizer's report must not pass for the tool's own failure status (1 by default).
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* previous = getenv(name);
    // The caller's own sanitizer options are kept, and exitcode=86 is appended after them,
    // separated by a colon.
    environment.push_back(std::string(name) + "=" +
                          (previous != nullptr ? std::string(previous) + ":" : std::string()) +
                          "exitcode=86");
  }
  std::vector<char*> cenv;
  for (auto& entry : environment)
    cenv.push_back(entry.data());
  cenv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    // The child only redirects and executes, using calls that may run after fork. 127 is its
    // status when execve fails.
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  // The parent closes its copies of the write ends so that its reads see end of file once the
  // child has exited.
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return run;
  }

  size_t step = 0;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    // A poll interrupted by a signal is retried. Any other failure stops the reading and goes
    // straight to waiting for the child.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      // End of file or a read error retires that pipe. The loop ends when both pipes are retired.
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
    }
    // A step fires only once its text appears in everything collected so far, and several steps
    // may fire after a single read.
    while (step < steps.size()) {
      const FlashStep& next = steps[step];
      const std::string& seen = next.stream == FlashStep::Stream::Out ? run.out : run.err;
      if (seen.find(next.text) == std::string::npos)
        break;
      if (next.signal != 0) {
        for (int k = 0; k < next.count; ++k)
          kill(pid, next.signal);
      } else if (fds[0].fd >= 0) {
        close(fds[0].fd);
        fds[0].fd = -1;
        --open;
      }
      ++step;
    }
  }
  int status = 0;
  // waitpid is retried while a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.status = 128 + WTERMSIG(status);
  }
  return run;
}

std::string FlashProgramPath() {
  return HALVANE_FLASH;
}

bool InterruptsReachTheTool() {
  return true;
}

}  // namespace halvane::test
