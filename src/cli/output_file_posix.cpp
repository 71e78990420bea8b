#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/console_output.h"
#include "cli/output_file.h"

namespace halvane::cli {
namespace {

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void Report(const std::string& path, int error) {
  Print(stderr, "halvane-flash: cannot write %s: %s\n", path.c_str(), std::strerror(error));
}

}  // namespace

bool WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes) {
  // Special files (a pipe, /dev/stdout) cannot be replaced by a rename: write them directly.
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      Report(path, errno);
      return false;
    }
    const bool ok = WriteAll(fd, bytes);
    const int error = errno;
    close(fd);
    if (!ok)
      Report(path, error);
    return ok;
  }

  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    Report(path, errno);
    return false;
  }
  const std::string temporary(name.data());
  // mkstemp makes the file private; give it the mode a plain create would have.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = WriteAll(fd, bytes) && fchmod(fd, 0666 & ~mask) == 0 && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    Report(path, error);
  }
  return ok;
}

FILE* OpenOutputStream(const std::string& path) {
  return std::fopen(path.c_str(), "we");
}

}  // namespace halvane::cli
