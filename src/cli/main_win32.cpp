#include <windows.h>

#include <string>
#include <vector>

#include "base/wide_text.h"
#include "cli/console_output.h"
#include "cli/flash_main.h"

namespace {

// Started from Explorer (a double click, or a file dropped on it), the tool gets a console of
// its own, which closes the moment the tool ends: the user would see a window flash shut. A
// console shared with another process (a command prompt, a script) or output into a pipe or a
// file is left alone.
bool InAConsoleOfItsOwn() {
  DWORD processes[2] = {};
  DWORD mode = 0;
  return ::GetConsoleProcessList(processes, 2) == 1 &&
         ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 &&
         ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void WaitForAKey() {
  halvane::cli::WriteText(stdout, "\nPress any key to close this window.\n");
  std::fflush(stdout);
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  ::FlushConsoleInputBuffer(input);
  for (;;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (::ReadConsoleInputW(input, &record, 1, &read) == 0 || read == 0)
      return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
      return;
  }
}

}  // namespace

// The wide entry point (linked with -municode): arguments arrive as UTF-16, so a path in any
// script reaches the tool whole, which the ANSI argv of main() cannot promise.
int wmain(int argc, wchar_t** argv) {
  halvane::cli::PrepareStandardStreams();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(halvane::WideToUtf8(argv[i]));
  if (!InAConsoleOfItsOwn())
    return halvane::cli::FlashMain(args);
  // A tool for a command prompt: without a command it says how to use it there.
  if (args.empty())
    args.emplace_back("--help");
  const int status = halvane::cli::FlashMain(args);
  WaitForAKey();
  return status;
}
