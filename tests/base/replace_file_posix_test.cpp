// What a replacement leaves behind in POSIX terms: file modes and special files.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/replace_file.h"
#include "temp_dir.h"

namespace halvane {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// A saved log or a new setting.ini is as private as the user's umask asks, no more, no less.
TEST(ReplaceFileContentsPosixTest, ANewFileGetsWhatTheUmaskLeaves) {
  const struct {
    mode_t umask;
    mode_t mode;
  } rows[] = {{022, 0644}, {077, 0600}, {002, 0664}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.umask));
    test::TempDir dir;
    const std::string target = dir.File("saved.log");
    {
      ScopedUmask mask(row.umask);
      ASSERT_TRUE(ReplaceFileContents(target, "log\n"));
    }
    EXPECT_EQ(ModeOf(target) & 07777, row.mode);
  }
}

TEST(ReplaceFileContentsPosixTest, AnExistingFileKeepsItsMode) {
  test::TempDir dir;
  const std::string target = dir.Write("setting.ini", "old\n");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ScopedUmask mask(077);
  ASSERT_TRUE(ReplaceFileContents(target, "new\n"));
  EXPECT_EQ(ModeOf(target) & 07777, 0640u);
  EXPECT_EQ(test::ReadText(target), "new\n");
}

// A FIFO at the path: what the command line writes goes into it (its reader gets the bytes and
// the FIFO stays); anything else replaces it with a file.
TEST(ReplaceFileContentsPosixTest, APipeIsWrittenIntoOnlyWhenAsked) {
  test::TempDir dir;
  const std::string fifo = dir.File("out");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), {});
  });
  std::string reason;
  EXPECT_TRUE(ReplaceFileContents(fifo, "image", SpecialTarget::WriteInto, &reason)) << reason;
  reader.join();
  EXPECT_EQ(received, "image");
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));

  ASSERT_TRUE(ReplaceFileContents(fifo, "file"));
  EXPECT_TRUE(S_ISREG(ModeOf(fifo)));
  EXPECT_EQ(test::ReadText(fifo), "file");
}

TEST(ReplaceFileContentsPosixTest, AFailureSaysWhy) {
  test::TempDir dir;
  std::string reason;
  const std::string target = dir.File("folder");
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  EXPECT_FALSE(ReplaceFileContents(target, "x", SpecialTarget::WriteInto, &reason));
  EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace halvane
