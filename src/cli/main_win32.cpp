#include <string>
#include <vector>

#include "base/wide_text.h"
#include "cli/console_output.h"
#include "cli/flash_main.h"

// The wide entry point (linked with -municode): arguments arrive as UTF-16, so a path in any
// script reaches the tool whole, which the ANSI argv of main() cannot promise.
int wmain(int argc, wchar_t** argv) {
  halvane::cli::PrepareStandardStreams();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
    args.push_back(halvane::WideToUtf8(argv[i]));
  return halvane::cli::FlashMain(args);
}
