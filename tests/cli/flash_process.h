#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace halvane::test {

struct FlashRun {
  int status = -1;  // exit status; 128 + signal number when a signal ended it
  std::string out;
  std::string err;
};

// Runs the built halvane-flash with `args`, collecting both output streams. `configHome` is the
// settings directory it sees (XDG_CONFIG_HOME), which keeps the user's own setting.ini out of
// the tests; on Windows the settings folder stays the account's own (the roaming folder cannot
// be moved for one process) and `configHome` is not used. When standard output first contains
// `interruptWhenOutputHas`, the tool gets Ctrl-C (SIGINT; on Windows Ctrl-Break to its process
// group, the event a program started in a group of its own can receive); once that has been
// sent, when standard error first contains `interruptAgainWhenErrorHas`, it gets a second one.
[[nodiscard]] FlashRun RunFlash(const std::vector<std::string>& args,
                                const std::filesystem::path& configHome,
                                const std::string& interruptWhenOutputHas = {},
                                const std::string& interruptAgainWhenErrorHas = {});

// The built halvane-flash that RunFlash runs (UTF-8).
[[nodiscard]] std::string FlashProgramPath();

// One thing a test does to the running tool: once `text` has appeared on its standard output
// (or error), sends it `signal` `count` times back to back, or with `signal` 0 closes the test's
// end of its standard output, as a reader that has seen enough does.
struct FlashStep {
  enum class Stream { Out, Err };
  Stream stream = Stream::Out;
  std::string text;
  int signal = 0;
  int count = 1;
};
// RunFlash with `steps` taken in order, each after the one before. POSIX only: the signals are
// POSIX signals.
[[nodiscard]] FlashRun RunFlashSteps(const std::vector<std::string>& args,
                                     const std::filesystem::path& configHome,
                                     const std::vector<FlashStep>& steps);

// Whether RunFlash's interrupt reaches the tool here. Wine's headless consoles pass no control
// event between processes, so under Wine it does not.
[[nodiscard]] bool InterruptsReachTheTool();

// The lines of `text`, each with a leading "HH:MM:SS  " time stamp removed.
[[nodiscard]] std::vector<std::string> LinesWithoutTimeStamps(const std::string& text);

// True when every line of `expected` occurs in `lines`, in this order (others may come between).
[[nodiscard]] bool ContainsInOrder(const std::vector<std::string>& lines,
                                   const std::vector<std::string>& expected);

}  // namespace halvane::test
