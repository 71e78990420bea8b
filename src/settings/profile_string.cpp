// setting.ini access with the semantics the settings file was written for on its first platform:
// names compared without regard to case, values trimmed, a 255-unit view of each value, and
// writes that leave every unrelated line exactly as it was.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/code_page.h"
#include "settings/settings.h"

namespace halvane {
namespace {

// The value buffer of the original held 256 UTF-16 units, one of them the terminator.
constexpr size_t kValueUnits = 255;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  }
  return true;
}

// One line of the file, without its line end; `ending` is what ended it ("" for a last line
// with no line end).
struct IniLine {
  std::string text;
  std::string ending;
};

struct IniFile {
  std::string bom;  // kept as found, so a rewrite does not change the file's encoding mark
  std::vector<IniLine> lines;
};

IniFile SplitLines(std::string_view content) {
  IniFile file;
  if (content.starts_with(kUtf8Bom)) {
    file.bom = std::string(kUtf8Bom);
    content.remove_prefix(kUtf8Bom.size());
  }
  while (!content.empty()) {
    const size_t lf = content.find('\n');
    // The line is built once from views: GCC 12 at -O3 takes a second assignment to the
    // ending's short-string buffer for a read of uninitialised bytes.
    std::string_view text = content;
    std::string_view ending;
    if (lf == std::string_view::npos) {
      content = {};
    } else {
      text = content.substr(0, lf);
      ending = "\n";
      if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
        ending = "\r\n";
      }
      content.remove_prefix(lf + 1);
    }
    file.lines.push_back(IniLine{std::string(text), std::string(ending)});
  }
  return file;
}

// "[name]" with optional blanks around the line and the name; nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[')
    return std::nullopt;
  const size_t close = line.rfind(']');
  if (close == std::string_view::npos || close == 0)
    return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

bool IsComment(std::string_view line) {
  line = Trim(line);
  return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// "key = value"; false for lines that hold no '=' (blank lines, comments, stray text).
bool SplitKeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  if (IsComment(line))
    return false;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos)
    return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return true;
}

// Quotes around a whole value are not part of it (a value may be quoted to keep its blanks).
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

enum class ReadOutcome { Ok, Missing, Failed };

ReadOutcome ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  if (path.empty())
    return ReadOutcome::Missing;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    content.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return failed ? ReadOutcome::Failed : ReadOutcome::Ok;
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

// Replaces the file in one step: the new content goes to a temporary file in the same
// directory, reaches the disk, and is renamed over the old one. A crash or a full disk leaves
// either the old file or the new one, never a truncated one.
bool ReplaceFile(const std::filesystem::path& target, std::string_view content) {
  if (!MakeDirectories(target.parent_path()))
    return false;
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0)
    mode = st.st_mode & 07777;

  std::string temp = target.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0)
    return false;
  bool ok = WriteAll(fd, content) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok)
    ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string GetProfileString(const std::string& path, const std::string& section,
                             const std::string& key, const std::string& fallback) {
  std::string content;
  if (ReadWholeFile(path, content) == ReadOutcome::Ok) {
    const IniFile file = SplitLines(content);
    bool inSection = false;
    for (const IniLine& line : file.lines) {
      if (const auto name = SectionName(line.text)) {
        inSection = EqualsNoCase(*name, section);
        continue;
      }
      std::string_view lineKey;
      std::string_view value;
      if (inSection && SplitKeyValue(line.text, lineKey, value) && EqualsNoCase(lineKey, key)) {
        return TruncateToUtf16Units(Unquote(value), kValueUnits);
      }
    }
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
  if (path.empty() || Trim(section).empty() || Trim(key).empty())
    return false;
  // A line break in any part would put text of the caller's choosing on lines of its own (a
  // file name may hold one), so such a write is refused rather than corrupting the file.
  if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value) ||
      section.find(']') != std::string::npos || key.find('=') != std::string::npos) {
    return false;
  }

  const std::filesystem::path target = WriteTarget(path);
  std::string content;
  if (ReadWholeFile(target.string(), content) == ReadOutcome::Failed)
    return false;
  IniFile file = SplitLines(content);

  std::string newline = "\n";
  for (const IniLine& line : file.lines) {
    if (!line.ending.empty()) {
      newline = line.ending;
      break;
    }
  }

  // The first section of that name is the one the reader uses; the same holds for the key.
  std::optional<size_t> sectionLine;
  std::optional<size_t> keyLine;
  size_t lastContentLine = 0;
  for (size_t i = 0; i < file.lines.size(); ++i) {
    const std::string& text = file.lines[i].text;
    if (const auto name = SectionName(text)) {
      if (sectionLine)
        break;
      if (EqualsNoCase(*name, section)) {
        sectionLine = i;
        lastContentLine = i;
      }
      continue;
    }
    if (!sectionLine)
      continue;
    if (!Trim(text).empty())
      lastContentLine = i;
    std::string_view lineKey;
    std::string_view lineValue;
    if (SplitKeyValue(text, lineKey, lineValue) && EqualsNoCase(lineKey, key)) {
      keyLine = i;
      break;
    }
  }

  if (keyLine) {
    std::string_view lineKey;
    std::string_view lineValue;
    (void)SplitKeyValue(file.lines[*keyLine].text, lineKey, lineValue);
    file.lines[*keyLine].text = std::string(lineKey) + "=" + value;
  } else {
    if (!file.lines.empty() && file.lines.back().ending.empty())
      file.lines.back().ending = newline;
    const IniLine entry{key + "=" + value, newline};
    if (sectionLine) {
      file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(lastContentLine) + 1,
                        entry);
    } else {
      file.lines.push_back(IniLine{"[" + section + "]", newline});
      file.lines.push_back(entry);
    }
  }

  std::string out = file.bom;
  for (const IniLine& line : file.lines)
    out += line.text + line.ending;
  return ReplaceFile(target, out);
}

}  // namespace halvane
