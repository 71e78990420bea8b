#include "settings/settings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace halvane {
namespace {

constexpr const char* kFileName = "setting.ini";
constexpr const char* kConfigFolder = "halvane-updater/";

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/')
    dir.push_back('/');
  return dir;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// $HOME is what the user means by home; the account database answers when a service manager
// or sudo left it unset.
std::string HomeDirectory() {
  std::string home = Environment("HOME");
  if (!home.empty())
    return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    home = found->pw_dir;
  }
  return home;
}

}  // namespace

std::string GetModuleDirectory() {
  std::error_code ec;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec)
    return {};
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos)
    return {};
  return exe.substr(0, slash + 1);
}

std::string ChooseSettingsPath(const SettingsLocations& locations) {
  const std::string beside = locations.moduleDirectory.empty()
                                 ? std::string()
                                 : WithSlash(locations.moduleDirectory) + kFileName;
  if (!beside.empty() && IsRegularFile(beside))
    return beside;

  std::string configHome;
  if (!locations.xdgConfigHome.empty() && locations.xdgConfigHome.front() == '/') {
    configHome = WithSlash(locations.xdgConfigHome);
  } else if (!locations.home.empty()) {
    configHome = WithSlash(locations.home) + ".config/";
  }
  if (!configHome.empty())
    return configHome + kConfigFolder + kFileName;
  return beside;
}

std::string GetSettingsPath() {
  return ChooseSettingsPath(
      SettingsLocations{GetModuleDirectory(), Environment("XDG_CONFIG_HOME"), HomeDirectory()});
}

DebugSettings LoadSettings(const std::string& settingsPath) {
  const auto flag = [&](const char* key) {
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
