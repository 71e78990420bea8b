#include "base/device_access_advice.h"

#include <filesystem>
#include <system_error>

#include "base/program_folders.h"
#include "base/utf8_path.h"

namespace halvane {
namespace {

constexpr const char* kRuleName = "70-halvane-updater.rules";
// An installed rule takes effect only once udev reloads it and re-runs it on the attached
// devices.
constexpr const char* kReload = "sudo udevadm control --reload && sudo udevadm trigger";
constexpr const char* kRefused =
    "A keyboard is attached but its HID interface cannot be opened (permission denied). ";

bool IsFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

AccessRuleSearch AccessRuleSearch::System() {
  // The package's folder first, then those of `make install` (with and without its default
  // prefix) and of a copy made by hand.
  return {{"/usr/lib/udev/rules.d", "/lib/udev/rules.d", "/usr/local/lib/udev/rules.d",
           "/etc/udev/rules.d"},
          ExecutableDirectory()};
}

std::string DeviceAccessAdvice(const AccessRuleSearch& search) {
  for (const std::string& folder : search.ruleFolders) {
    const std::filesystem::path rule = PathFromUtf8(folder) / kRuleName;
    if (IsFile(rule)) {
      return std::string(kRefused) + "The udev rule " + Utf8FromPath(rule) +
             " is installed: run \"" + kReload + "\" and plug the keyboard in again.";
    }
  }
  // A program built in a clone of the sources finds the rule in the tree above it.
  if (!search.programFolder.empty()) {
    for (std::filesystem::path folder = PathFromUtf8(search.programFolder);;
         folder = folder.parent_path()) {
      const std::filesystem::path rule = folder / "packaging" / "udev" / kRuleName;
      if (IsFile(rule)) {
        return std::string(kRefused) + "Install the udev rule of this source tree: run \"sudo " +
               "install -m 644 " + Utf8FromPath(rule) + " /etc/udev/rules.d/ && " + kReload +
               "\" and plug the keyboard in again.";
      }
      if (folder == folder.parent_path())
        break;
    }
  }
  return std::string(kRefused) + "Install the udev rule " + kRuleName +
         " (packaging/udev in the sources; \"sudo make install\" installs it) to "
         "/etc/udev/rules.d, then run \"" +
         kReload + "\" and plug the keyboard in again.";
}

std::string DeviceAccessAdvice() {
  return DeviceAccessAdvice(AccessRuleSearch::System());
}

std::string DeviceAccessCheck() {
  return "Check the udev rule 70-halvane-updater.rules (see the red line).";
}

}  // namespace halvane
