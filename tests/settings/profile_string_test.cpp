/*
 * Tests for the INI-style settings code. ProfileStringToInt reads numbers; LoadSettings reads the
 * four Debug switches. GetProfileString and ReadHexPath read one value, capped at 255 UTF-16 units
 * and trimmed or unquoted. WriteProfileString and WriteHexPath rewrite one key, keeping every
 * other byte, the file's line ends and its byte order mark; they refuse line breaks and create
 * missing directories. Each test works in its own TempDir, so no file is shared between tests.
 */
#include <climits>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "posix_features.h"
#include "settings/settings.h"
#include "temp_dir.h"

namespace halvane {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteFile;

struct IntCase {
  const char* name;
  const char* value;
  int expected;
};

class ProfileStringToIntTest : public testing::TestWithParam<IntCase> {};

// Blanks and one sign may lead; digits are read up to the first non-digit. With no digits the
// result is 0, and a value out of range stops at INT_MAX or INT_MIN instead of wrapping.
TEST_P(ProfileStringToIntTest, ReadsLikeTheCRuntime) {
  EXPECT_EQ(ProfileStringToInt(GetParam().value), GetParam().expected);
}

// Worked examples: "1abc" stops at the letter and gives 1; "- 1" has a blank between sign and
// digit and gives 0; 4294967296 clamps to INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    Values, ProfileStringToIntTest,
    testing::Values(IntCase{"One", "1", 1}, IntCase{"LeadingZero", "01", 1}, IntCase{"Two", "2", 2},
                    IntCase{"MinusOne", "-1", -1}, IntCase{"DigitThenText", "1abc", 1},
                    IntCase{"Zero", "0", 0}, IntCase{"MinusZero", "-0", 0}, IntCase{"Empty", "", 0},
                    IntCase{"Word", "yes", 0}, IntCase{"BlanksAndPlus", " \t+7", 7},
                    IntCase{"SignWithoutDigits", "-", 0}, IntCase{"BlankAfterSign", "- 1", 0},
                    // A wrapping reader would see 2^32 as 0 and turn a switch off.
                    IntCase{"TwoToThe32", "4294967296", INT_MAX},
                    IntCase{"HugeNegative", "-99999999999999999999", INT_MIN},
                    IntCase{"IntMin", "-2147483648", INT_MIN}),
    [](const testing::TestParamInfo<IntCase>& info) { return std::string(info.param.name); });

struct LoadCase {
  const char* name;
  const char* content;  // nullptr: no file
  // The switches expected after loading; {} means all four are off.
  DebugSettings expected;
};

class LoadSettingsTest : public testing::TestWithParam<LoadCase> {};

// Any value that reads as non-zero turns a switch on, so 2, -1 and 01 all count. "yes" and "-0"
// read as 0 and leave it off.
TEST_P(LoadSettingsTest, ReadsTheDebugSwitches) {
  TempDir dir;
  const std::string path = dir.File("setting.ini");
  if (GetParam().content != nullptr)
    WriteFile(path, GetParam().content);
  const DebugSettings s = LoadSettings(path);
  const DebugSettings& e = GetParam().expected;
  EXPECT_EQ(s.ShowRetryWarning, e.ShowRetryWarning);
  EXPECT_EQ(s.StopOnRetry, e.StopOnRetry);
  EXPECT_EQ(s.ShowBootloaderModel, e.ShowBootloaderModel);
  EXPECT_EQ(s.ShowFirmwareBuildTime, e.ShowFirmwareBuildTime);
}

// Section and key names match without regard to case. Blanks around brackets, names and '=' are
// dropped, and so is a trailing CR. Lines starting with ';' or '#' and lines without '=' are
// skipped, as is a UTF-8 byte order mark. Only the first line with a given key counts.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadSettingsTest,
    testing::Values(
        LoadCase{"NoFile", nullptr, {}},
        LoadCase{"AllOn",
                 "[Debug]\nShowRetryWarning=1\nStopOnRetry=2\nShowBootloaderModel=-1\n"
                 "ShowFirmwareBuildTime=01\n",
                 {true, true, true, true}},
        LoadCase{"NamesIgnoreCase",
                 "[dEBUG]\nshowretrywarning=1\nSTOPONRETRY=1\n",
                 {true, true, false, false}},
        LoadCase{"BlanksAndCrLf",
                 "  [ Debug ]  \r\n\t StopOnRetry \t=  1  \r\n",
                 {false, true, false, false}},
        LoadCase{"WordReadsAsZero", "[Debug]\nShowBootloaderModel=yes\nStopOnRetry=-0\n", {}},
        LoadCase{"OtherSectionIgnored",
                 "[DFU]\nShowRetryWarning=1\n[Debug]\nStopOnRetry=1\n[Other]\n"
                 "ShowFirmwareBuildTime=1\n",
                 {false, true, false, false}},
        LoadCase{"CommentsAndStrayLines",
                 "; ShowRetryWarning=1\n[Debug]\n# StopOnRetry=1\nnot a pair\n"
                 "ShowBootloaderModel=1\n",
                 {false, false, true, false}},
        LoadCase{"Utf8BomBeforeFirstSection",
                 "\xEF\xBB\xBF[Debug]\nShowFirmwareBuildTime=1\n",
                 {false, false, false, true}},
        LoadCase{"FirstKeyWins",
                 "[Debug]\nStopOnRetry=1\nStopOnRetry=0\n",
                 {false, true, false, false}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// 299 one-unit characters are cut to the first 255.
TEST(GetProfileStringTest, SeesAtMost255Utf16UnitsOfAValue) {
  TempDir dir;
  const std::string path = dir.File("setting.ini");
  const std::string longPath = "/" + std::string(299, 'a');
  WriteFile(path, "[DFU]\nHexPath=" + longPath + "\n");
  EXPECT_EQ(ReadHexPath(path), longPath.substr(0, 255));

  // A character outside the BMP takes two units and is never split: 254 units + U+1F600.
  const std::string smiley = "\xF0\x9F\x98\x80";
  WriteFile(path, "[DFU]\nHexPath=" + std::string(254, 'b') + smiley + "c\n");
  EXPECT_EQ(ReadHexPath(path), std::string(254, 'b'));
  // 253 + 2 units fit exactly.
  WriteFile(path, "[DFU]\nHexPath=" + std::string(253, 'b') + smiley + "c\n");
  EXPECT_EQ(ReadHexPath(path), std::string(253, 'b') + smiley);
}

// The fallback comes back when the file, the section or the key is missing; a key found in another
// section does not count.
TEST(GetProfileStringTest, FallbackWhenFileSectionOrKeyIsMissing) {
  TempDir dir;
  const std::string path = dir.File("setting.ini");
  EXPECT_EQ(GetProfileString(path, "DFU", "HexPath", "none"), "none");
  WriteFile(path, "[Debug]\nHexPath=/x\n");
  EXPECT_EQ(GetProfileString(path, "DFU", "HexPath", "none"), "none");
  WriteFile(path, "[DFU]\nOther=/x\n");
  EXPECT_EQ(GetProfileString(path, "DFU", "HexPath", "none"), "none");
  // ReadHexPath's own fallback is the empty string.
  EXPECT_EQ(ReadHexPath(path), "");
}

// A loses its outer blanks. B loses one pair of double quotes but keeps the blanks inside them.
// C's lone single quote stays. D is an empty value, which is returned as it is rather than
// replaced by the fallback.
TEST(GetProfileStringTest, ValueIsTrimmedAndUnquoted) {
  TempDir dir;
  const std::string path = dir.File("setting.ini");
  WriteFile(path, "[DFU]\nA =  /some path/x.dfw  \nB=\" padded \"\nC='x\nD=\n");
  EXPECT_EQ(GetProfileString(path, "DFU", "A", "?"), "/some path/x.dfw");
  EXPECT_EQ(GetProfileString(path, "DFU", "B", "?"), " padded ");
  EXPECT_EQ(GetProfileString(path, "DFU", "C", "?"), "'x");
  EXPECT_EQ(GetProfileString(path, "DFU", "D", "?"), "");
}

// A lone CR ending the file is dropped from the value.
TEST(GetProfileStringTest, CrAtTheEndOfTheFileIsNoPartOfTheValue) {
  TempDir dir;
  const std::string path = dir.Write("setting.ini", "[DFU]\r\nHexPath=/fw.hex\r");
  EXPECT_EQ(ReadHexPath(path), "/fw.hex");
  // The same value before and after an unrelated write, which ends that line properly.
  ASSERT_TRUE(WriteProfileString(path, "Debug", "StopOnRetry", "1"));
  EXPECT_EQ(ReadHexPath(path), "/fw.hex");
}

struct WriteCase {
  const char* name;
  const char* before;  // nullptr: no file
  const char* section;
  const char* key;
  const char* value;
  // The exact bytes the file must hold after the write.
  const char* after;
};

class WriteProfileStringTest : public testing::TestWithParam<WriteCase> {};

// Besides the exact bytes, the value must read back unchanged through GetProfileString.
TEST_P(WriteProfileStringTest, ChangesOnlyTheKeyAndReadsBack) {
  TempDir dir;
  const std::string path = dir.File("setting.ini");
  if (GetParam().before != nullptr)
    WriteFile(path, GetParam().before);
  ASSERT_TRUE(WriteProfileString(path, GetParam().section, GetParam().key, GetParam().value));
  EXPECT_EQ(ReadText(path), GetParam().after);
  EXPECT_EQ(GetProfileString(path, GetParam().section, GetParam().key, "?"), GetParam().value);
  // Nothing else is left in the directory (no temporary file).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

// A replaced line keeps the key's own spelling but loses the blanks around it. New lines use the
// file's line end, CRLF or LF. A new key goes after the last key of its section, ahead of any
// blank line. An unterminated last line gets a line end before anything is appended.
INSTANTIATE_TEST_SUITE_P(
    Files, WriteProfileStringTest,
    testing::Values(
        WriteCase{"NewFile", nullptr, "DFU", "HexPath", "/fw/a.dfw", "[DFU]\nHexPath=/fw/a.dfw\n"},
        WriteCase{
            "ReplacesValueKeepsEverythingElse",
            "; mine\r\n[Debug]\r\nStopOnRetry=1\r\n\r\n[dfu]\r\n  hexpath = /old.bin  "
            "\r\nOther=x\r\n",
            "DFU", "HexPath", "/new.hex",
            "; mine\r\n[Debug]\r\nStopOnRetry=1\r\n\r\n[dfu]\r\nhexpath=/new.hex\r\nOther=x\r\n"},
        WriteCase{"AddsKeyAtEndOfItsSection", "[DFU]\nOther=x\n\n[Debug]\nStopOnRetry=1\n", "DFU",
                  "HexPath", "/a.bin",
                  "[DFU]\nOther=x\nHexPath=/a.bin\n\n[Debug]\nStopOnRetry=1\n"},
        WriteCase{"AddsKeyToEmptySection", "[DFU]\n[Debug]\n", "DFU", "HexPath", "/a.bin",
                  "[DFU]\nHexPath=/a.bin\n[Debug]\n"},
        WriteCase{"AppendsSectionAfterUnterminatedLine", "[Debug]\r\nStopOnRetry=1", "DFU",
                  "HexPath", "/a.bin", "[Debug]\r\nStopOnRetry=1\r\n[DFU]\r\nHexPath=/a.bin\r\n"},
        WriteCase{"KeepsByteOrderMark", "\xEF\xBB\xBF[DFU]\nHexPath=/old\n", "DFU", "HexPath",
                  "/ü.bin", "\xEF\xBB\xBF[DFU]\nHexPath=/ü.bin\n"},
        WriteCase{"EmptyValue", "[DFU]\nHexPath=/old\n", "DFU", "HexPath", "", "[DFU]\nHexPath=\n"},
        // Left as it was, the CR would have joined the old last line and the new ones.
        WriteCase{"AppendsAfterFileCutBehindItsCr", "[Debug]\r\nStopOnRetry=1\r", "DFU", "HexPath",
                  "/a.bin", "[Debug]\r\nStopOnRetry=1\r\n[DFU]\r\nHexPath=/a.bin\r\n"},
        // A bare LF after it would have taken the value's own CR for part of the line end.
        WriteCase{"AppendsAfterLastLineEndingInTwoCrs", "[Debug]\nStopOnRetry=1\r\r", "DFU",
                  "HexPath", "/a.bin", "[Debug]\nStopOnRetry=1\r\r\n[DFU]\nHexPath=/a.bin\n"},
        WriteCase{"ReplacesLastLineKeepingItsCr", "[DFU]\r\nHexPath=/old\r", "DFU", "HexPath",
                  "/a.bin", "[DFU]\r\nHexPath=/a.bin\r"},
        // Values the reader would trim or unquote go in quotes, so they come back as they were.
        WriteCase{"BlanksAtTheEndsAreKept", "[DFU]\nHexPath=/old\n", "DFU", "HexPath",
                  " /fw/a b.hex ", "[DFU]\nHexPath=\" /fw/a b.hex \"\n"},
        WriteCase{"TabAtTheEndIsKept", nullptr, "DFU", "HexPath", "/fw.hex\t",
                  "[DFU]\nHexPath=\"/fw.hex\t\"\n"},
        WriteCase{"QuotesAroundAreKept", nullptr, "DFU", "HexPath", "\"/fw.hex\"",
                  "[DFU]\nHexPath=\"\"/fw.hex\"\"\n"},
        WriteCase{"SingleQuotesAroundAreKept", nullptr, "DFU", "HexPath", "'/fw.hex'",
                  "[DFU]\nHexPath=\"'/fw.hex'\"\n"},
        WriteCase{"QuoteAtOneEndStaysBare", nullptr, "DFU", "HexPath", "\"/fw.hex",
                  "[DFU]\nHexPath=\"/fw.hex\n"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(WriteProfileStringTest, CreatesMissingDirectories) {
  TempDir dir;
  const std::string path = dir.File("a/b/setting.ini");
  // Both a and b are missing and are created by the write.
  ASSERT_TRUE(WriteHexPath(path, "/fw.bin"));
  EXPECT_EQ(ReadHexPath(path), "/fw.bin");
  if (test::PosixPermissionsExist()) {
    const auto perms = std::filesystem::status(dir.File("a/b")).permissions();
    // On POSIX systems the created directories give the group no access.
    EXPECT_EQ(perms & std::filesystem::perms::group_all, std::filesystem::perms::none);
  }
}

TEST(WriteProfileStringTest, RefusesLineBreaksAndLeavesTheFileAlone) {
  TempDir dir;
  const std::string path = dir.File("setting.ini");
  const std::string before = "[DFU]\nHexPath=/old\n";
  WriteFile(path, before);
  // A file name may hold a line break; written as is it would plant a [Debug] section.
  EXPECT_FALSE(WriteHexPath(path, "/x\n[Debug]\nStopOnRetry=1"));
  EXPECT_FALSE(WriteHexPath(path, "/x\r"));
  // A ']' in a section name, an '=' in a key and an empty key are refused as well.
  EXPECT_FALSE(WriteProfileString(path, "D]FU", "HexPath", "/x"));
  EXPECT_FALSE(WriteProfileString(path, "DFU", "Hex=Path", "/x"));
  EXPECT_FALSE(WriteProfileString(path, "DFU", "", "/x"));
  // Every refused write left the file byte for byte as it was.
  EXPECT_EQ(ReadText(path), before);
}

TEST(WriteProfileStringTest, FailureLeavesNoPartialFile) {
  TempDir dir;
  // The settings path is a directory: nothing can be written, and nothing is left behind.
  const std::string path = dir.File("setting.ini");
  std::filesystem::create_directory(path);
  EXPECT_FALSE(WriteHexPath(path, "/x"));
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(WriteProfileStringTest, RewritesTheTargetOfALinkedFile) {
  TempDir dir;
  const std::string target = dir.File("real.ini");
  const std::string link = dir.File("setting.ini");
  WriteFile(target, "[Debug]\nStopOnRetry=1\n");
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  // Windows lets only privileged accounts, or developer mode, make symbolic links.
  if (ec)
    GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
  // The write goes through the link: the link stays a link, and the target gets the new section
  // appended with its own LF line ends.
  ASSERT_TRUE(WriteHexPath(link, "/fw.bin"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadText(target), "[Debug]\nStopOnRetry=1\n[DFU]\nHexPath=/fw.bin\n");
}

}  // namespace
}  // namespace halvane
