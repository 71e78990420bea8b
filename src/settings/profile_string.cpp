// setting.ini as a file: what may be read from that path, and writes that replace it whole.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/code_page.h"
#include "settings/profile_text.h"
#include "settings/replace_file.h"
#include "settings/settings.h"

namespace halvane {
namespace {

// The value buffer of the original held 256 UTF-16 units, one of them the terminator.
constexpr size_t kValueUnits = 255;

enum class ReadOutcome {
  Ok,
  Missing,     // nothing at that path: reads give the defaults, a write creates the file
  Failed,      // it could not be read
  NotSettings  // it is no settings file (see IsSettingsText), or not a regular file
};

ReadOutcome ReadSettingsFile(const std::string& path, std::string& content) {
  content.clear();
  if (path.empty())
    return ReadOutcome::Missing;
  // Non-blocking, so a FIFO left at the path cannot hang the start of the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
  struct stat st {};
  ReadOutcome outcome = ReadOutcome::Ok;
  if (::fstat(fd, &st) != 0) {
    outcome = ReadOutcome::Failed;
  } else if (!S_ISREG(st.st_mode)) {
    outcome = ReadOutcome::NotSettings;
  } else {
    // One byte past the limit tells a file that is too big from one that is just big enough,
    // even when it grows while it is read.
    char buffer[4096];
    while (content.size() <= kMaxSettingsFileSize) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        outcome = ReadOutcome::Failed;
        break;
      }
      if (n == 0)
        break;
      content.append(buffer, static_cast<size_t>(n));
    }
    if (outcome == ReadOutcome::Ok && !IsSettingsText(content))
      outcome = ReadOutcome::NotSettings;
  }
  ::close(fd);
  if (outcome != ReadOutcome::Ok)
    content.clear();
  return outcome;
}

// Where the bytes must go: a settings file kept as a symbolic link (a dotfile manager's, say)
// is rewritten at its target, so the link survives the rename.
std::filesystem::path WriteTarget(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p(path);
  if (std::filesystem::is_symlink(p, ec)) {
    const std::filesystem::path target = std::filesystem::weakly_canonical(p, ec);
    if (!ec)
      return target;
  }
  return p;
}

}  // namespace

std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, const std::string& fallback) {
  std::string content;
  if (ReadSettingsFile(path, content) == ReadOutcome::Ok) {
    if (const auto value = FindProfileValue(content, section, key))
      return TruncateToUtf16Units(*value, kValueUnits);
  }
  return TruncateToUtf16Units(fallback, kValueUnits);
}

int ProfileStringToInt(const std::string& value) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r')))
    ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
    negative = value[i] == '-';
    ++i;
  }
  // Saturates instead of wrapping, so a long run of digits can never read as 0 (false).
  long long magnitude = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    if (magnitude <= static_cast<long long>(INT_MAX) + 1)
      magnitude = magnitude * 10 + (value[i] - '0');
  }
  if (negative) {
    return magnitude > static_cast<long long>(INT_MAX) + 1 ? INT_MIN : static_cast<int>(-magnitude);
  }
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value) {
  if (path.empty())
    return false;
  const std::filesystem::path target = WriteTarget(path);
  std::string content;
  // What is not a settings file is left alone: rewriting it would either destroy it or store a
  // value that the reader, refusing the same file, could never give back.
  const ReadOutcome read = ReadSettingsFile(target.string(), content);
  if (read == ReadOutcome::Failed || read == ReadOutcome::NotSettings)
    return false;
  const std::optional<std::string> updated = SetProfileValue(content, section, key, value);
  return updated && ReplaceFile(target, *updated);
}

}  // namespace halvane
