/*
 * The Linux texts for the help and error messages: devices are hidraw nodes, which an unprivileged
 * user can open only with the udev rule; settings come from beside the executable or from the XDG
 * configuration directory; and device events come through udev.
 */
#include "cli/platform_help.h"

namespace halvane::cli {

std::string_view PlatformDevicesHelp() {
  // A raw string keeps its line breaks as written. It ends right after the last word, without a
  // line end.
  return R"HELP(Devices: without --device, a command uses the one Halvane interface that is
attached and refuses to guess when there are several. On Linux the interfaces
are /dev/hidraw* nodes; an unprivileged user needs the udev rule
70-halvane-updater.rules (installed to /usr/lib/udev/rules.d or
/usr/local/lib/udev/rules.d) to open them. After installing it, run
  sudo udevadm control --reload && sudo udevadm trigger
and plug the device in again.)HELP";
}

std::string_view PlatformSettingsHelp() {
  return R"HELP(Settings: the switches of section [Debug] of setting.ini apply as in the
dialog. The file is read beside the executable when it exists there, otherwise
from $XDG_CONFIG_HOME/halvane-updater/setting.ini (~/.config/... by default).)HELP";
}

std::string_view DeviceEventsSource() {
  return "udev";
}

}  // namespace halvane::cli
