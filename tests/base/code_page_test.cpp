/*
 * Checks the conversions between Windows-1252 bytes, UTF-8 and UTF-16, and the truncation that
 * counts UTF-16 units.
 */
#include "base/code_page.h"

#include <gtest/gtest.h>

#include <vector>

namespace halvane {
namespace {

struct AnsiCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::string utf8;
};

class AnsiToUtf8Test : public testing::TestWithParam<AnsiCase> {};

// Each row's name becomes its test's name through the generator below, so a failure names the
// case.
TEST_P(AnsiToUtf8Test, Converts) {
  EXPECT_EQ(AnsiToUtf8(GetParam().bytes), GetParam().utf8);
}

// Windows-1252 values checked against the code page's published table.
INSTANTIATE_TEST_SUITE_P(Cases, AnsiToUtf8Test,
                         testing::Values(AnsiCase{"Ascii", {'H', 'V', '-', '1'}, "HV-1"},
                                         AnsiCase{"StopsAtZero", {'1', '.', '2', 0, '9'}, "1.2"},
                                         AnsiCase{"Euro", {0x80}, "\xE2\x82\xAC"},
                                         AnsiCase{"UndefinedByteKeepsItsValue", {0x81}, "\xC2\x81"},
                                         AnsiCase{"Latin1Upper", {0xE9}, "\xC3\xA9"},
                                         AnsiCase{"Empty", {}, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CodePage, AnsiRoundTripsEveryDefinedByte) {
  // Byte 0 is left out because conversion stops there, as the StopsAtZero row shows; bytes with no
  // 1252 character must come back too, since they keep their value.
  for (int b = 1; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    const std::string utf8 = AnsiToUtf8(std::span<const uint8_t>(&byte, 1));
    const std::string back = Utf8ToAnsi(utf8);
    ASSERT_EQ(back.size(), 1u) << b;
    EXPECT_EQ(static_cast<uint8_t>(back[0]), byte) << b;
  }
}

TEST(CodePage, Utf16RoundTripKeepsSurrogatePairs) {
  const std::string text = "Firmware\xEF\xBC\x9A \xF0\x9F\x98\x80";  // full-width colon, emoji
  const std::u16string utf16 = Utf8ToUtf16(text);
  // The eight letters, the colon and the space take one unit each and the emoji two as a surrogate
  // pair: 12.
  EXPECT_EQ(utf16.size(), 12u);
  EXPECT_EQ(Utf16ToUtf8(utf16), text);
  EXPECT_EQ(Utf16Length(text), 12u);
}

TEST(CodePage, InvalidUtf8BecomesReplacementCharacter) {
  // A byte that cannot start a sequence becomes one U+FFFD, and the characters around it survive.
  EXPECT_EQ(Utf8ToUtf16("a\xFF"
                        "b"),
            (std::u16string{u'a', 0xFFFD, u'b'}));
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), (std::u16string{0xFFFD}));  // cut short
}

TEST(CodePage, TruncateCountsUtf16UnitsAndNeverSplitsACharacter) {
  EXPECT_EQ(TruncateToUtf16Units("abcdef", 4), "abcd");
  // The limit is in UTF-16 units: at 3 the emoji's pair would need units 3 and 4, so the whole
  // character is dropped rather than half of it kept.
  EXPECT_EQ(TruncateToUtf16Units("ab\xF0\x9F\x98\x80", 3), "ab");  // the pair needs two units
  EXPECT_EQ(TruncateToUtf16Units("ab\xF0\x9F\x98\x80", 4), "ab\xF0\x9F\x98\x80");
  EXPECT_EQ(TruncateToUtf16Units("", 255), "");
}

}  // namespace
}  // namespace halvane
