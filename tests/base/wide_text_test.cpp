#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/wide_text.h"

namespace halvane {
namespace {

// Paths and product strings cross between wide text (Win32, hidapi) and UTF-8. The expected
// bytes are the UTF-8 encodings given in the Unicode code charts.
TEST(WideTextTest, ConvertsBetweenWideTextAndUtf8) {
  struct Case {
    const char* name;
    std::wstring wide;
    std::string narrow;
  };
  const std::vector<Case> cases = {
      {"empty", L"", ""},
      {"ASCII path", L"\\\\?\\hid#vid_2b71&pid_d000", "\\\\?\\hid#vid_2b71&pid_d000"},
      {"two bytes", L"K\u00e9", "K\xc3\xa9"},
      {"three bytes", L"\uff01", "\xef\xbc\x81"},
      {"surrogate pair", L"\U0001F5A5", "\xf0\x9f\x96\xa5"},
      {"embedded NUL kept", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WideToUtf8(c.wide), c.narrow);
    EXPECT_EQ(Utf8ToWide(c.narrow), c.wide);
  }
}

TEST(WideTextTest, WhatIsNotTextBecomesTheReplacementCharacter) {
  EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t{0xD800}) + L"x"), "\xef\xbf\xbdx");
  EXPECT_EQ(Utf8ToWide("\xff"
                       "x"),
            L"\ufffdx");
}

}  // namespace
}  // namespace halvane
