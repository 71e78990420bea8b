#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvane {

// The profile-string rules over the text of a settings file already in memory; the file
// functions of settings.h read and write through these, and fuzzing drives them directly.

// Bigger than any settings file a person writes: anything larger is some other file that ended
// up at the settings path, and is neither read (all defaults) nor rewritten.
inline constexpr size_t kMaxSettingsFileSize = 1024 * 1024;

// False for text that is not a settings file: over kMaxSettingsFileSize, or holding a zero
// byte (a binary file, or one in UTF-16 whose keys a byte-wise reader would never see).
[[nodiscard]] bool IsSettingsText(std::string_view content);

// The value of `key` in the first section named `section` that holds it (names compared
// without regard to case), trimmed of blanks and of quotes around it; nullopt when the
// section or key is missing. The view points into `content`.
[[nodiscard]] std::optional<std::string_view> FindProfileValue(std::string_view content,
                                                               std::string_view section,
                                                               std::string_view key);

// `content` with `key` of `section` set to `value`, every other line kept byte for byte: the
// key's line is rewritten in place, a missing key goes after the last line of the section's
// first occurrence, a missing section goes to the end. A value with blanks at either end, or
// with quotes around it, is stored in quotes, so that FindProfileValue gives it back unchanged.
// nullopt when the write is refused: an empty section or key, or a name or value that would break
// out of its line.
[[nodiscard]] std::optional<std::string> SetProfileValue(std::string_view content,
                                                         std::string_view section,
                                                         std::string_view key,
                                                         std::string_view value);

}  // namespace halvane
