// A setting.ini that its user may write, in a directory where that user may not make files:
// beside a program an administrator installed. No temporary file can be made there, so the
// atomic replacement fails; the value must still be stored.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/utf8_path.h"
#include "settings/settings.h"
#include "temp_dir.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;

constexpr int kCannotDropRights = 90;
constexpr int kDirectoryTakesFiles = 91;
constexpr uid_t kNobody = 65534;

// Runs in a forked child: an ordinary user's rights (root may write to any directory), then
// the writes. Its exit status says how it went.
[[noreturn]] void WriteAsOrdinaryUser(const fs::path& dir, const std::string& path) {
  if (::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
    ::_exit(kCannotDropRights);
  }
  const fs::path probe = dir / "probe";
  const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
    ::_exit(kDirectoryTakesFiles);
  }
  // A longer value, then a shorter one: what is left of the longer text must go.
  const bool longer = WriteHexPath(path, "/firmware/a-much-longer-name-than-before.hex");
  const bool shorter = longer &&
                       ReadHexPath(path) == "/firmware/a-much-longer-name-than-before.hex" &&
                       WriteHexPath(path, "/b.bin");
  ::_exit(shorter ? 0 : 1);
}

TEST(SettingsInPlaceWriteTest, WritableFileInADirectoryWithoutWriteAccessIsUpdated) {
  test::TempDir temp;
  const fs::path dir = temp.Path() / "program";
  fs::create_directory(dir);
  const std::string path = Utf8FromPath(dir / "setting.ini");
  test::WriteFile(path, "; kept\n[Debug]\nStopOnRetry=1\n[DFU]\nHexPath=/old.bin\n");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    fs::permissions(temp.Path(), fs::perms::owner_all | fs::perms::others_exec);
  }
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                           fs::perms::others_exec);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    WriteAsOrdinaryUser(dir, path);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::permissions(dir, fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));

  if (WEXITSTATUS(status) == kCannotDropRights)
    GTEST_SKIP() << "running as root without the right to become an ordinary user";
  if (WEXITSTATUS(status) == kDirectoryTakesFiles)
    GTEST_SKIP() << "this file system lets a file be made in a read-only directory";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a write failed";
  EXPECT_EQ(test::ReadText(path), "; kept\n[Debug]\nStopOnRetry=1\n[DFU]\nHexPath=/b.bin\n");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "written in place, the same file";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
      << "nothing else left in the directory";
}

}  // namespace
}  // namespace halvane
