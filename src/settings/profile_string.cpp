// setting.ini as a file: what may be read from that path, and writes that replace it whole.

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/code_page.h"
#include "base/file_contents.h"
#include "base/replace_file.h"
#include "base/utf8_path.h"
#include "settings/profile_text.h"
#include "settings/settings.h"

namespace halvane {
namespace {

// The value buffer of the original held 256 UTF-16 units, one of them the terminator.
constexpr size_t kValueUnits = 255;

enum class ReadOutcome {
  Ok,
  Missing,     // nothing at that path: reads give the defaults, a write creates the file
  Failed,      // it could not be read, or is no regular file
  NotSettings  // it is no settings file (see IsSettingsText)
};

ReadOutcome ReadSettingsFile(const std::string& path, std::string& content) {
  content.clear();
  if (path.empty())
    return ReadOutcome::Missing;
  // Streams are refused, so a FIFO left at the path cannot hang the start of the program.
  std::vector<uint8_t> bytes;
  switch (ReadFileContents(path, static_cast<uint32_t>(kMaxSettingsFileSize), StreamFiles::Refuse,
                           bytes)) {
    case FileReadResult::Ok:
      break;
    case FileReadResult::Missing:
      return ReadOutcome::Missing;
    case FileReadResult::OpenFailed:
    case FileReadResult::ReadFailed:
      return ReadOutcome::Failed;
    case FileReadResult::TooLarge:
      return ReadOutcome::NotSettings;
  }
  content.assign(bytes.begin(), bytes.end());
  if (!IsSettingsText(content)) {
    content.clear();
    return ReadOutcome::NotSettings;
  }
  return ReadOutcome::Ok;
}

// Where the bytes must go: a settings file kept as a symbolic link (a dotfile manager's, say)
// is rewritten at its target, so the link survives the rename.
std::string WriteTarget(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = PathFromUtf8(path);
  if (std::filesystem::is_symlink(p, ec)) {
    const std::filesystem::path target = std::filesystem::weakly_canonical(p, ec);
    if (!ec)
      return Utf8FromPath(target);
  }
  return path;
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
  const std::string target = WriteTarget(path);
  std::string content;
  // What is not a settings file is left alone: rewriting it would either destroy it or store a
  // value that the reader, refusing the same file, could never give back.
  const ReadOutcome read = ReadSettingsFile(target, content);
  if (read == ReadOutcome::Failed || read == ReadOutcome::NotSettings)
    return false;
  const std::optional<std::string> updated = SetProfileValue(content, section, key, value);
  if (!updated)
    return false;
  if (ReplaceFileContents(target, *updated))
    return true;
  // The file may be writable where its directory is not (a setting.ini beside a program
  // installed by an administrator): no file can be made beside it, but it can be written in
  // place. Without this the value would silently never be stored. A write that fails midway
  // puts the old text back as far as it can.
  if (read != ReadOutcome::Ok)
    return false;
  if (OverwriteFileContents(target, *updated))
    return true;
  (void)OverwriteFileContents(target, content);
  return false;
}

}  // namespace halvane
