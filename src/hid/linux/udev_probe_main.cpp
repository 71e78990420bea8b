// halvane-udev-probe NODE: run by the udev rule (IMPORT{program}) for a hidraw node, e.g.
// hidraw3. Prints HALVANE_UPDATE_INTERFACE=1 when the node is an interface the updater talks
// to, and nothing otherwise; the rule gives the user at the seat access to those only.
#include <cstdio>
#include <cstring>

#include "hid/linux/update_interface_probe.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs("usage: halvane-udev-probe hidrawN\n", stderr);
    return 2;
  }
  if (halvane::IsUpdateInterface("/sys/class/hidraw", argv[1]))
    std::puts("HALVANE_UPDATE_INTERFACE=1");
  return 0;
}
