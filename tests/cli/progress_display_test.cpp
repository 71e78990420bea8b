// The terminal's progress line: redrawn in place, it must never be wider than the terminal.

#include "cli/progress_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace halvane::cli {
namespace {

// Everything a display wrote to its stream.
class CapturedStream {
 public:
  CapturedStream() : file_(std::tmpfile()) {}
  ~CapturedStream() {
    if (file_ != nullptr)
      std::fclose(file_);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  [[nodiscard]] FILE* file() const { return file_; }
  [[nodiscard]] std::string Text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0)
      text.append(buffer, n);
    return text;
  }

 private:
  FILE* file_;
};

// What each redraw put on the line: the pieces between carriage returns and line ends, with
// the clearing escape taken off.
std::vector<std::string> DrawnLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (current.starts_with("\x1b[K"))
        current.erase(0, 3);
      if (!current.empty())
        lines.push_back(current);
      current.clear();
      continue;
    }
    current.push_back(c);
  }
  if (!current.empty())
    lines.push_back(current);
  return lines;
}

TEST(ProgressDisplayTest, EveryRedrawFitsTheTerminal) {
  for (const int columns : {12, 20, 40, 60, 80, 200}) {
    CapturedStream out;
    {
      ProgressDisplay display(out.file(), true, columns, true);
      display.SetRange(1'234'567);
      for (uint64_t position = 0; position <= 1'234'567; position += 123'456) {
        display.SetRetries(position / 100'000);
        display.SetPosition(position);
      }
      display.Complete();
      display.Finish();
    }
    const std::vector<std::string> lines = DrawnLines(out.Text());
    ASSERT_FALSE(lines.empty()) << columns;
    for (const std::string& line : lines)
      EXPECT_LT(line.size(), static_cast<size_t>(columns)) << columns << ": " << line;
    EXPECT_NE(lines.back().find("100%"), std::string::npos) << columns << ": " << lines.back();
  }
}

TEST(ProgressDisplayTest, AWideTerminalShowsTheBarAndTheBytes) {
  CapturedStream out;
  {
    ProgressDisplay display(out.file(), true, 80, true);
    display.SetRange(1000);
    display.SetPosition(500);
    display.Finish();
  }
  const std::vector<std::string> lines = DrawnLines(out.Text());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[" + std::string(25, '#') + std::string(25, '.') + "]  50%  500/1000 bytes");
}

TEST(ProgressDisplayTest, AWholeImageRedrawsOncePerPercentAndRetry) {
  // 8192 blocks of 16 bytes: a redraw per block would be a write and a flush each.
  constexpr uint64_t kTotal = 131'072;
  CapturedStream out;
  {
    ProgressDisplay display(out.file(), true, 80, true);
    display.SetRange(kTotal);
    for (uint64_t position = 0; position < kTotal; position += 16) {
      if (position == 50'000)
        display.SetRetries(1);
      display.SetPosition(position);
    }
    display.Complete();
    display.Finish();
  }
  const std::vector<std::string> lines = DrawnLines(out.Text());
  // 0% to 99%, the retry, and 100% at the end.
  EXPECT_EQ(lines.size(), 102u);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("100%  131072/131072 bytes, 1 retry"), std::string::npos)
      << lines.back();
}

}  // namespace
}  // namespace halvane::cli
