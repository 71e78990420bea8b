#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

bool Failed(std::string* reason, int error) {
  if (reason != nullptr)
    *reason = std::generic_category().message(error);
  return false;
}

// A pipe or a device is written as it is, without O_CREAT: it exists.
bool WriteInto(const std::string& target, std::string_view content, std::string* reason) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return Failed(reason, errno);
  const bool ok = WriteAll(fd, content);
  const int error = errno;
  ::close(fd);
  return ok || Failed(reason, error);
}

std::atomic<unsigned> g_tempCounter{0};

// A name beside the target that no other writer uses now: this process's ID and a count; a name
// left by a writer that died is passed over (O_EXCL). Created with 0666, so that the system
// applies the umask as it does to any new file; reading the umask to apply it ourselves would
// mean setting it for a moment, for every thread of the process.
int CreateTempBeside(const std::string& target, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp =
        target + "." + std::to_string(::getpid()) + "-" + std::to_string(g_tempCounter++) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  return -1;
}

}  // namespace

bool ReplaceFileContents(const std::string& targetPath, std::string_view content,
                         SpecialTarget special, std::string* reason) {
  const std::filesystem::path target(targetPath);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode) && special == SpecialTarget::WriteInto)
    return WriteInto(targetPath, content, reason);
  const std::filesystem::path dir = target.parent_path();
  if (!MakeDirectories(dir))
    return Failed(reason, errno);

  std::string temp;
  const int fd = CreateTempBeside(targetPath, temp);
  if (fd < 0)
    return Failed(reason, errno);
  ReachedReplaceStep(ReplaceStep::TempCreated);
  int error = 0;
  auto step = [&error](bool ok) {
    if (!ok && error == 0)
      error = errno;
    return ok;
  };
  const size_t half = content.size() / 2;
  bool ok = step(WriteAll(fd, content.substr(0, half)));
  ReachedReplaceStep(ReplaceStep::PartWritten);
  ok = ok && step(WriteAll(fd, content.substr(half)));
  ReachedReplaceStep(ReplaceStep::Written);
  ok = ok && step(!exists || ::fchmod(fd, st.st_mode & 07777) == 0) && step(::fsync(fd) == 0);
  ok = step(::close(fd) == 0) && ok;
  ReachedReplaceStep(ReplaceStep::Synced);
  if (ok)
    ok = step(::rename(temp.c_str(), target.c_str()) == 0);
  if (!ok) {
    ::unlink(temp.c_str());
    return Failed(reason, error);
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
