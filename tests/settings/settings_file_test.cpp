// What lies at the settings path when it is not a settings file, and writes that die midway.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "base/replace_file.h"
#include "base/utf8_path.h"
#include "posix_features.h"
#include "settings/profile_text.h"
#include "settings/settings.h"
#include "temp_dir.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::TempDir;

constexpr std::string_view kAllOn =
    "[Debug]\nShowRetryWarning=1\nStopOnRetry=1\nShowBootloaderModel=1\nShowFirmwareBuildTime=1\n"
    "[DFU]\nHexPath=/fw/a.dfw\n";

// kAllOn followed by comment lines up to exactly `size` bytes.
std::string PaddedTo(size_t size) {
  std::string text(kAllOn);
  while (text.size() < size) {
    const size_t line = std::min<size_t>(80, size - text.size());
    text += line == 1 ? std::string("\n") : ";" + std::string(line - 2, '-') + "\n";
  }
  return text;
}

std::string Utf16LittleEndianWithBom(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

bool AllDefaults(const DebugSettings& s) {
  return !s.ShowRetryWarning && !s.StopOnRetry && !s.ShowBootloaderModel &&
         !s.ShowFirmwareBuildTime;
}

// What a test can tell about the thing at a path, to see that a refused write left it alone.
struct Snapshot {
  fs::file_type type;
  std::uintmax_t size;
  std::string content;  // regular files of up to 2 MiB
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(PathFromUtf8(path), ec);
  Snapshot s{status.type(), 0, {}};
  if (status.type() == fs::file_type::regular) {
    s.size = fs::file_size(PathFromUtf8(path), ec);
    if (s.size <= 2 * kMaxSettingsFileSize)
      s.content = ReadText(path);
  }
  return s;
}

struct NotSettingsCase {
  const char* name;
  // Puts something at `path`; false when this system cannot make it (the row is skipped).
  std::function<bool(const TempDir& dir, const std::string& path)> make;
  const char* whyNot = "";  // the reason given for such a skip
};

class NotASettingsFile : public testing::TestWithParam<NotSettingsCase> {};

TEST_P(NotASettingsFile, ReadsAsDefaultsAndIsNotRewritten) {
  TempDir dir;
  const std::string path = dir.File("setting.ini");
  if (!GetParam().make(dir, path))
    GTEST_SKIP() << GetParam().whyNot;
  const Snapshot before = Take(path);

  EXPECT_TRUE(AllDefaults(LoadSettings(path)));
  EXPECT_EQ(ReadHexPath(path), "");
  EXPECT_EQ(GetProfileString(path, "DFU", "HexPath", "fallback"), "fallback");

  EXPECT_FALSE(WriteHexPath(path, "/fw/b.dfw"));
  EXPECT_EQ(Take(path), before);
  // No temporary file left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NotASettingsFile,
    testing::Values(
        NotSettingsCase{"Directory",
                        [](const TempDir&, const std::string& path) {
                          return fs::create_directory(PathFromUtf8(path));
                        },
                        "no directory could be made"},
        // The superuser reads a file of mode 000, so the row only means something for others;
        // Windows has no such mode.
        NotSettingsCase{"NoReadPermission",
                        [](const TempDir& dir, const std::string& path) {
                          if (!test::PosixPermissionsExist())
                            return false;
                          dir.Write("setting.ini", kAllOn);
                          std::error_code ec;
                          fs::permissions(PathFromUtf8(path), fs::perms::none, ec);
                          return !ec && !std::ifstream(PathFromUtf8(path)).is_open();
                        },
                        "no POSIX file modes here, or the superuser reads a file of mode 000"},
        // A reader that waited for a writer here would hang the program's start.
        NotSettingsCase{
            "Fifo", [](const TempDir&, const std::string& path) { return test::MakeFifo(path); },
            "no FIFOs in this file system"},
        NotSettingsCase{"ZeroByteAfterTheSettings",
                        [](const TempDir& dir, const std::string&) {
                          dir.Write("setting.ini", std::string(kAllOn) + std::string(1, '\0'));
                          return true;
                        }},
        NotSettingsCase{"Utf16",
                        [](const TempDir& dir, const std::string&) {
                          dir.Write("setting.ini", Utf16LittleEndianWithBom(kAllOn));
                          return true;
                        }},
        NotSettingsCase{"OneByteOverTheLimit",
                        [](const TempDir& dir, const std::string&) {
                          dir.Write("setting.ini", PaddedTo(kMaxSettingsFileSize + 1));
                          return true;
                        }},
        // Read whole, it would take the memory of the machine.
        NotSettingsCase{"SparseEightGiB",
                        [](const TempDir& dir, const std::string&) {
                          return !dir.Sparse("setting.ini", std::uintmax_t{8} << 30).empty();
                        },
                        "no file of 8 GiB could be made"}),
    [](const testing::TestParamInfo<NotSettingsCase>& info) {
      return std::string(info.param.name);
    });

TEST(SettingsFileSizeTest, AFileOfExactlyTheLimitIsRead) {
  TempDir dir;
  const std::string path = dir.Write("setting.ini", PaddedTo(kMaxSettingsFileSize));
  ASSERT_EQ(fs::file_size(PathFromUtf8(path)), kMaxSettingsFileSize);
  EXPECT_TRUE(LoadSettings(path).StopOnRetry);
  ASSERT_TRUE(WriteHexPath(path, "/fw/b.dfw"));
  EXPECT_EQ(ReadHexPath(path), "/fw/b.dfw");
}

// --- a write that dies -----------------------------------------------------------------------

constexpr int kEndedAtStep = 86;
ReplaceStep g_endAt;

// std::_Exit ends the process on the spot, as a kill or a crash would: no destructor, no atexit
// handler, no buffered output. The replacement writes through its descriptor or handle itself,
// so what lies on the disk afterwards is what such a death leaves.
void EndAtChosenStep(ReplaceStep step) {
  if (step == g_endAt)
    std::_Exit(kEndedAtStep);
}

struct KillCase {
  const char* name;
  ReplaceStep step;
  bool newFileExpected;
};

class InterruptedWrite : public testing::TestWithParam<KillCase> {};

// One folder per case whose name the child can work out too: on Windows GoogleTest runs a
// death test's statement in a new process that runs the test from its start.
fs::path FolderOfThisCase(bool existed) {
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : name)
    if (c == '/')
      c = '-';
  return PathFromUtf8(testing::TempDir()) /
         ("halvane-interrupted-" + name + (existed ? "-over" : "-first"));
}

// The write runs in a child process that ends at one step of the replacement, as a crash or a
// power cut would stop it there.
TEST_P(InterruptedWrite, LeavesTheOldFileOrTheNewOneWhole) {
  const std::string oldText = "; kept\n[Debug]\nStopOnRetry=1\n\n[DFU]\nHexPath=/old.bin\n";
  const std::string newText = "; kept\n[Debug]\nStopOnRetry=1\n\n[DFU]\nHexPath=/new.bin\n";
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "over an existing file" : "first write");
    const fs::path folder = FolderOfThisCase(existed);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = Utf8FromPath(folder / "setting.ini");
    if (existed)
      test::WriteFile(path, oldText);

    EXPECT_EXIT(
        {
          g_endAt = GetParam().step;
          SetReplaceStepHookForTesting(EndAtChosenStep);
          (void)WriteHexPath(path, "/new.bin");
          std::_Exit(0);
        },
        testing::ExitedWithCode(kEndedAtStep), "")
        << "the child did not end at its step";

    const std::optional<std::string> left =
        fs::exists(PathFromUtf8(path)) ? std::optional(ReadText(path)) : std::nullopt;
    if (GetParam().newFileExpected) {
      EXPECT_EQ(left, existed ? newText : "[DFU]\nHexPath=/new.bin\n");
    } else {
      EXPECT_EQ(left, existed ? std::optional(oldText) : std::nullopt);
    }
    // What the dead write left does not stand in the way of the next one.
    ASSERT_TRUE(WriteHexPath(path, "/next.bin"));
    EXPECT_EQ(ReadHexPath(path), "/next.bin");
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InterruptedWrite,
    testing::Values(KillCase{"TempCreated", ReplaceStep::TempCreated, false},
                    KillCase{"PartWritten", ReplaceStep::PartWritten, false},
                    KillCase{"Written", ReplaceStep::Written, false},
                    KillCase{"Synced", ReplaceStep::Synced, false},
                    KillCase{"Renamed", ReplaceStep::Renamed, true},
                    KillCase{"DirectorySynced", ReplaceStep::DirectorySynced, true}),
    [](const testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane
