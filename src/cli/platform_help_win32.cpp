/*
 * The Windows texts for the help and error messages: devices are HID interface paths that need no
 * driver, settings come from beside the executable or from %APPDATA%, and device events come as
 * device notifications.
 */
#include "cli/platform_help.h"

namespace halvane::cli {

std::string_view PlatformDevicesHelp() {
  // In a raw string the backslashes of the paths are literal.
  return R"HELP(Devices: without --device, a command uses the one Halvane interface that is
attached and refuses to guess when there are several. On Windows the paths are
the HID interface paths that 'list' shows (\\?\hid#vid_...); \\.\ in place
of \\?\ names the same interface. No driver or administrator rights are
needed.)HELP";
}

std::string_view PlatformSettingsHelp() {
  return R"HELP(Settings: the switches of section [Debug] of setting.ini apply as in the
dialog. The file is read beside the executable when it exists there (portable
use), otherwise from %APPDATA%\halvane-updater\setting.ini.)HELP";
}

std::string_view DeviceEventsSource() {
  return "device notifications";
}

}  // namespace halvane::cli
