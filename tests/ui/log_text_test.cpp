/*
 * Checks that LogText keeps one line per Append: trailing line breaks are dropped, each break
 * inside the text becomes a space, and UTF-8 bytes pass through unchanged. All() ends every line
 * with "\n".
 */
#include "ui/log_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace halvane {
namespace {

TEST(LogTextTest, KeepsOneLinePerEntryWhateverItsLineBreaks) {
  struct Row {
    const char* name;
    std::string entry;
    std::string line;
  };
  const std::vector<Row> rows = {
      {"plain", "09:05:03  Update start", "09:05:03  Update start"},
      {"ending in CR LF", "RETRY 1 at offset: 10 \r\n", "RETRY 1 at offset: 10 "},
      {"ending in several breaks", "x\n\r\n", "x"},
      {"a break inside", "first\r\nsecond", "first  second"},
      {"empty", "", ""},
      {"only a break", "\r\n", ""},
      {"UTF-8 kept", "Firmware\xEF\xBC\x9A \xC3\xA9", "Firmware\xEF\xBC\x9A \xC3\xA9"},
  };
  LogText log;
  std::string all;
  for (const Row& row : rows) {
    log.Append(row.entry);
    all += row.line + "\n";
  }
  ASSERT_EQ(log.LineCount(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(log.Line(i), rows[i].line) << rows[i].name;
  EXPECT_EQ(log.All(), all);

  const std::vector<int> selected = {-1, 1, 4, 6, 7};  // rows -1 and 7 do not exist
  // Rows 1, 4 and 6 exist. Row 4 is empty and gives a bare "\n", while indexes -1 and 7 are
  // skipped.
  EXPECT_EQ(log.Rows(selected), "RETRY 1 at offset: 10 \n\n" + rows[6].line + "\n");
  EXPECT_EQ(LogText().All(), "");
}

}  // namespace
}  // namespace halvane
