/*
 * Chooses where setting.ini lives and reads or writes the few values the program keeps there, all
 * through the profile-string functions. GetSettingsPath gathers the executable's directory and the
 * user's configuration directory and passes them to ChooseSettingsPath, which prefers a file that
 * already exists beside the executable. LoadSettings turns each Debug switch into a bool, and the
 * HexPath pair reads and stores the firmware path in section DFU.
 */
#include "settings/settings.h"

#include <filesystem>
#include <system_error>

#include "base/program_folders.h"
#include "base/utf8_path.h"

namespace halvane {
namespace {

constexpr const char* kFileName = "setting.ini";
constexpr const char* kConfigFolder = "halvane-updater";
constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(PathFromUtf8(path), ec);
}

// Windows takes '/' as well as its own '\\'.
std::string WithSeparator(std::string dir) {
  // An empty directory stays empty, so ChooseSettingsPath can still tell that it is unknown;
  // "/opt/app" becomes "/opt/app/".
  if (!dir.empty() && dir.back() != '/' && dir.back() != kSeparator)
    dir.push_back(kSeparator);
  return dir;
}

}  // namespace

std::string GetModuleDirectory() {
  return ExecutableDirectory();
}

std::string ChooseSettingsPath(const SettingsLocations& locations) {
  const std::string beside = locations.moduleDirectory.empty()
                                 ? std::string()
                                 : WithSeparator(locations.moduleDirectory) + kFileName;
  // Only an existing regular file counts, so a directory named setting.ini beside the executable
  // falls through to the configuration folder.
  if (!beside.empty() && IsRegularFile(beside))
    return beside;
  if (!locations.configDirectory.empty())
    return WithSeparator(locations.configDirectory) + kConfigFolder + kSeparator + kFileName;
  return beside;
}

std::string GetSettingsPath() {
  return ChooseSettingsPath(SettingsLocations{GetModuleDirectory(), UserConfigDirectory()});
}

DebugSettings LoadSettings(const std::string& settingsPath) {
  const auto flag = [&](const char* key) {
    // A missing key reads as "0" and so as false; "2" or "-1" give true, and text without digits
    // such as "yes" reads as 0, so false.
    return ProfileStringToInt(GetProfileString(settingsPath, "Debug", key, "0")) != 0;
  };
  DebugSettings settings;
  settings.ShowRetryWarning = flag("ShowRetryWarning");
  settings.StopOnRetry = flag("StopOnRetry");
  settings.ShowBootloaderModel = flag("ShowBootloaderModel");
  settings.ShowFirmwareBuildTime = flag("ShowFirmwareBuildTime");
  return settings;
}

std::string ReadHexPath(const std::string& settingsPath) {
  return GetProfileString(settingsPath, "DFU", "HexPath", "");
}

bool WriteHexPath(const std::string& settingsPath, const std::string& hexPath) {
  return WriteProfileString(settingsPath, "DFU", "HexPath", hexPath);
}

}  // namespace halvane
