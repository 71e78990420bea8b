#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/replace_file.h"

namespace halvane {
namespace {

// Created directories are private to the user, as configuration directories should be.
bool MakeDirectories(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.empty() || std::filesystem::is_directory(dir, ec))
    return true;
  const std::filesystem::path parent = dir.parent_path();
  if (parent != dir && !MakeDirectories(parent))
    return false;
  if (::mkdir(dir.c_str(), 0700) == 0)
    return true;
  return errno == EEXIST && std::filesystem::is_directory(dir, ec);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Makes the rename itself durable; without it a power cut can bring back the old name.
// Failure here does not undo a replacement that already happened, so it is not reported.
void SyncDirectory(const std::filesystem::path& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

bool ReplaceFileContents(const std::string& targetPath, std::string_view content) {
  const std::filesystem::path target(targetPath);
  const std::filesystem::path dir = target.parent_path();
  if (!MakeDirectories(dir))
    return false;
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0)
    mode = st.st_mode & 07777;

  std::string temp = target.string() + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    return false;
  ReachedReplaceStep(ReplaceStep::TempCreated);
  const size_t half = content.size() / 2;
  bool ok = WriteAll(fd, content.substr(0, half));
  ReachedReplaceStep(ReplaceStep::PartWritten);
  ok = ok && WriteAll(fd, content.substr(half));
  ReachedReplaceStep(ReplaceStep::Written);
  ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ReachedReplaceStep(ReplaceStep::Synced);
  if (ok)
    ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  ReachedReplaceStep(ReplaceStep::Renamed);
  SyncDirectory(dir);
  ReachedReplaceStep(ReplaceStep::DirectorySynced);
  return true;
}

bool OverwriteFileContents(const std::string& targetPath, std::string_view content) {
  const int fd = ::open(targetPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return false;
  // Written over the old bytes first and cut afterwards, so that the file is never shorter
  // than both its old and its new content.
  bool ok = WriteAll(fd, content);
  ok = ok && ::ftruncate(fd, static_cast<off_t>(content.size())) == 0;
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  return ok;
}

}  // namespace halvane
