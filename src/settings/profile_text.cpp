// Profile strings with the semantics the settings file was written for on its first platform:
// names compared without regard to case, values trimmed, and writes that leave every unrelated
// line exactly as it was.

#include "settings/profile_text.h"

#include <cstddef>
#include <vector>

#include "base/ascii_case.h"

namespace halvane {
namespace {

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
      // A file cut after the CR of its last CRLF: the CR ends the line, it is no part of it.
      if (text.ends_with('\r')) {
        text.remove_suffix(1);
        ending = "\r";
      }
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

// The text that stands for `value` after "key=": the value itself, or the value in quotes when
// the reader would otherwise change it (blanks at its ends are trimmed, quotes around it
// removed). Built by appending: GCC 12 at -O3 takes an operator+ chain for overlapping copies.
std::string StoredValue(std::string_view value) {
  const bool trimmed = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
  if (!trimmed && Unquote(value).size() == value.size())
    return std::string(value);
  std::string stored;
  stored.reserve(value.size() + 2);
  stored += '"';
  stored += value;
  stored += '"';
  return stored;
}

// "key=value", with the value as StoredValue gives it.
std::string KeyLine(std::string_view key, std::string_view value) {
  std::string line(key);
  line += '=';
  line += StoredValue(value);
  return line;
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

bool IsSettingsText(std::string_view content) {
  return content.size() <= kMaxSettingsFileSize && content.find('\0') == std::string_view::npos;
}

std::optional<std::string_view> FindProfileValue(std::string_view content, std::string_view section,
                                                 std::string_view key) {
  if (content.starts_with(kUtf8Bom))
    content.remove_prefix(kUtf8Bom.size());
  bool inSection = false;
  // Line by line over the text itself, so the value found is a view into it.
  while (!content.empty()) {
    const size_t lf = content.find('\n');
    std::string_view line = content.substr(0, lf);
    content.remove_prefix(lf == std::string_view::npos ? content.size() : lf + 1);
    if (line.ends_with('\r'))
      line.remove_suffix(1);

    if (const auto name = SectionName(line)) {
      inSection = EqualsIgnoringAsciiCase(*name, section);
      continue;
    }
    std::string_view lineKey;
    std::string_view value;
    if (inSection && SplitKeyValue(line, lineKey, value) && EqualsIgnoringAsciiCase(lineKey, key))
      return Unquote(value);
  }
  return std::nullopt;
}

std::optional<std::string> SetProfileValue(std::string_view content, std::string_view section,
                                           std::string_view key, std::string_view value) {
  if (Trim(section).empty() || Trim(key).empty())
    return std::nullopt;
  // A line break in any part would put text of the caller's choosing on lines of its own (a
  // file name may hold one), so such a write is refused rather than corrupting the file.
  if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value) ||
      section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos) {
    return std::nullopt;
  }

  IniFile file = SplitLines(content);

  std::string newline = "\n";
  for (const IniLine& line : file.lines) {
    if (line.ending.ends_with('\n')) {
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
      if (EqualsIgnoringAsciiCase(*name, section)) {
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
    if (SplitKeyValue(text, lineKey, lineValue) && EqualsIgnoringAsciiCase(lineKey, key)) {
      keyLine = i;
      break;
    }
  }

  if (keyLine) {
    std::string_view lineKey;
    std::string_view lineValue;
    (void)SplitKeyValue(file.lines[*keyLine].text, lineKey, lineValue);
    file.lines[*keyLine].text = KeyLine(lineKey, value);
  } else {
    // The last line gets a proper end: a lone CR would join it and the new lines in the
    // reader's eyes, and a bare LF would take a CR that ends its text for part of the end.
    if (!file.lines.empty()) {
      IniLine& last = file.lines.back();
      if (last.ending.empty() || last.ending == "\r")
        last.ending = last.text.ends_with('\r') ? "\r\n" : newline;
    }
    const IniLine entry{KeyLine(key, value), newline};
    if (sectionLine) {
      file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(lastContentLine) + 1,
                        entry);
    } else {
      file.lines.push_back(IniLine{"[" + std::string(section) + "]", newline});
      file.lines.push_back(entry);
    }
  }

  std::string out = file.bom;
  for (const IniLine& line : file.lines)
    out += line.text + line.ending;
  return out;
}

}  // namespace halvane
