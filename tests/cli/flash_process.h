#pragma once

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
// the tests. When standard output first contains `interruptWhenOutputHas`, the tool gets SIGINT
// (Ctrl-C); once that has been sent, when standard error first contains
// `interruptAgainWhenErrorHas`, it gets a second one.
[[nodiscard]] FlashRun RunFlash(const std::vector<std::string>& args, const std::string& configHome,
                                const std::string& interruptWhenOutputHas = {},
                                const std::string& interruptAgainWhenErrorHas = {});

// The lines of `text`, each with a leading "HH:MM:SS  " time stamp removed.
[[nodiscard]] std::vector<std::string> LinesWithoutTimeStamps(const std::string& text);

// True when every line of `expected` occurs in `lines`, in this order (others may come between).
[[nodiscard]] bool ContainsInOrder(const std::vector<std::string>& lines,
                                   const std::vector<std::string>& expected);

}  // namespace halvane::test
