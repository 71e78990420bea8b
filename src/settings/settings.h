#pragma once

#include <optional>
#include <string>

namespace halvane {

// setting.ini: beside the executable when that file exists there (portable use); otherwise
// in the folder "halvane-updater" of the user's configuration folder (UserConfigDirectory:
// $XDG_CONFIG_HOME/..., ~/.config/...; on Windows %APPDATA%\...), created on first write.

// The directory of the running executable, with its trailing separator; empty when unknown.
[[nodiscard]] std::string GetModuleDirectory();
[[nodiscard]] std::string GetSettingsPath();

// The places GetSettingsPath chooses from, taken from the process by GetSettingsPath.
struct SettingsLocations {
  std::string moduleDirectory;  // GetModuleDirectory(); empty when unknown
  std::string configDirectory;  // UserConfigDirectory(); empty when unknown
};
// The settings file beside the executable when it exists there, else the user's configuration
// file; with no configuration folder at all, the place beside the executable (reads give the
// defaults, a write tries there); "" when not even that can be formed.
[[nodiscard]] std::string ChooseSettingsPath(const SettingsLocations& locations);

// The switches of section "Debug", read once at start.
struct DebugSettings {
  bool ShowRetryWarning = false;
  bool StopOnRetry = false;
  bool ShowBootloaderModel = false;
  bool ShowFirmwareBuildTime = false;
};
[[nodiscard]] DebugSettings LoadSettings(const std::string& settingsPath);

// Profile-string semantics: section and key names compared without regard to case, the value
// trimmed, at most 255 UTF-16 units of it seen; `fallback` when the file, section or key is
// missing, and when the file cannot be read or is no settings file (over 1 MiB, binary, not a
// regular file).
[[nodiscard]] std::string GetProfileString(const std::string& path, const std::string& section,
                                           const std::string& key, const std::string& fallback);
// Leading blanks, an optional sign, then decimal digits; no digits reads as 0.
[[nodiscard]] int ProfileStringToInt(const std::string& value);
// Stores `value`, keeping every other line of the file; creates what is missing (directories
// included). Written through a temporary file and a rename, so a failure or a kill at any
// moment leaves the old file or the new one, never a truncated one. An existing file in a
// directory where no file can be made (so no rename either) is written in place and synced
// instead. False on failure, and for a file that GetProfileString would not read (left
// untouched).
bool WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& value);

// The firmware path of section "DFU", key "HexPath".
[[nodiscard]] std::string ReadHexPath(const std::string& settingsPath);
bool WriteHexPath(const std::string& settingsPath, const std::string& hexPath);

}  // namespace halvane
