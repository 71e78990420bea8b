/*
 * Helpers that check the tool's captured output: they split it into lines with the time stamp
 * taken off, and test whether the expected lines appear as a subsequence.
 */
#include "flash_process.h"

#include <regex>
#include <sstream>
#include <string>

namespace halvane::test {

std::vector<std::string> LinesWithoutTimeStamps(const std::string& text) {
  static const std::regex stamp("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]  ");
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line))
    lines.push_back(std::regex_replace(line, stamp, ""));
  return lines;
}

bool ContainsInOrder(const std::vector<std::string>& lines,
                     const std::vector<std::string>& expected) {
  size_t next = 0;
  for (const auto& line : lines) {
    // It is enough to take each expected line at its first match after the previous one. An empty
    // expected list is always met.
    if (next < expected.size() && line == expected[next])
      ++next;
  }
  return next == expected.size();
}

}  // namespace halvane::test
