// setting.ini text: the reader over arbitrary bytes, and a write read back.
//
// Input: byte 0 picks the name written, byte 1 is the length of the value written, the value's
// bytes follow, and the rest is the file.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/code_page.h"
#include "settings/profile_text.h"
#include "settings/settings.h"

using namespace halvane;

namespace {

struct Name {
  std::string_view section;
  std::string_view key;
};

// The program's own names, spellings that must find them, and names that must not.
constexpr std::array<Name, 8> kNames{{
    {"Debug", "ShowRetryWarning"},
    {"Debug", "StopOnRetry"},
    {"DFU", "HexPath"},
    {"dfu", "hexpath"},
    {"debug", "showretrywarning"},
    {"DFU", "Other"},
    {"[x", "a b"},
    {"Debug", "ShowFirmwareBuildTime"},
}};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool Within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kMaxSettingsFileSize)
    return 0;
  const Name& written = kNames[data[0] % kNames.size()];
  const size_t valueLength = std::min<size_t>(data[1], size - 2);
  // Exact-size copies, so a read past either is seen.
  std::unique_ptr<char[]> valueBytes(new char[valueLength]);
  if (valueLength != 0)
    std::memcpy(valueBytes.get(), data + 2, valueLength);
  const size_t fileLength = size - 2 - valueLength;
  std::unique_ptr<char[]> fileBytes(new char[fileLength]);
  if (fileLength != 0)
    std::memcpy(fileBytes.get(), data + 2 + valueLength, fileLength);
  const std::string_view value(valueBytes.get(), valueLength);
  const std::string_view file(fileBytes.get(), fileLength);

  std::array<std::optional<std::string>, kNames.size()> before;
  for (size_t i = 0; i < kNames.size(); ++i) {
    const auto found = FindProfileValue(file, kNames[i].section, kNames[i].key);
    if (found) {
      if (!Within(*found, file))
        std::abort();
      // The 255-unit view must be a whole-character prefix, whatever bytes the value holds.
      const std::string seen = TruncateToUtf16Units(*found, 255);
      if (Utf16Length(seen) > 255 || !found->starts_with(seen))
        std::abort();
      (void)ProfileStringToInt(seen);
      before[i] = std::string(*found);
    }
  }

  const std::optional<std::string> updated =
      SetProfileValue(file, written.section, written.key, value);
  const bool breaksLine = value.find_first_of(std::string_view("\r\n\0", 3)) != value.npos;
  if (updated.has_value() == breaksLine)
    std::abort();
  if (!updated)
    return 0;

  // The value reads back unchanged, and no other name changes its value.
  const std::string writtenSection = Lower(written.section);
  const std::string writtenKey = Lower(written.key);
  for (size_t i = 0; i < kNames.size(); ++i) {
    const auto after = FindProfileValue(*updated, kNames[i].section, kNames[i].key);
    const bool same =
        Lower(kNames[i].section) == writtenSection && Lower(kNames[i].key) == writtenKey;
    if (same) {
      // Blanks at its ends and quotes around it included: the writer quotes what needs it.
      if (!after || *after != value)
        std::abort();
    } else if (after.has_value() != before[i].has_value() || (after && *after != *before[i])) {
      std::abort();
    }
  }
  return 0;
}
