#include <string>
#include <vector>

#include "cli/console_output.h"
#include "cli/flash_main.h"

// Arguments arrive as bytes, and the tool treats them as UTF-8 (the locale of every current
// Linux system).
int main(int argc, char** argv) {
  halvane::cli::PrepareStandardStreams();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return halvane::cli::FlashMain(args);
}
