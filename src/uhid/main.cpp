// halvane-uhid-device: the emulated keyboard of --simulate, shown to the kernel through
// /dev/uhid, so that hidraw, udev and hidapi carry its reports as they carry a real keyboard's.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "hid/sim/simulation_settings.h"
#include "uhid/uhid_events.h"
#include "uhid/uhid_keyboard.h"
#include "uhid/uhid_node.h"

using namespace halvane;

namespace {

constexpr std::string_view kUsage =
    "Usage: halvane-uhid-device [--settings=SETTINGS] [--phys=TEXT] [--uhid=PATH]\n"
    "\n"
    "Shows the emulated keyboard of 'halvane-flash --simulate' to the kernel as a HID\n"
    "device (through /dev/uhid; the uhid and hid-generic modules must be loaded), so\n"
    "that halvane-flash finds it as a /dev/hidraw* node. It switches to its bootloader,\n"
    "takes an image and comes back running it, as the emulated keyboard does. Runs until\n"
    "SIGINT or SIGTERM; its devices leave with it.\n"
    "\n"
    "  --settings=SETTINGS  the settings text of --simulate (see 'halvane-flash --help'),\n"
    "                       and pull-after=N: the cable is pulled after block write N\n"
    "  --phys=TEXT          the devices' physical path, to tell two programs apart\n"
    "  --uhid=PATH          the uhid device (default /dev/uhid)\n"
    "\n"
    "Exit status: 0 after a signal, 1 when the kernel refuses the device, 2 for a bad\n"
    "command line.\n";

struct Options {
  std::string settings;
  std::string phys = "halvane-uhid-device";
  std::string uhidPath = "/dev/uhid";
};

bool ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&](std::string_view name, std::string& out) {
      if (arg.substr(0, name.size()) != name)
        return false;
      out = arg.substr(name.size());
      return true;
    };
    if (value("--settings=", options.settings) || value("--phys=", options.phys) ||
        value("--uhid=", options.uhidPath))
      continue;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage.data(), stdout);
      std::exit(0);
    }
    std::fprintf(stderr, "halvane-uhid-device: unknown argument '%s'\n%s", argv[i], kUsage.data());
    return false;
  }
  return true;
}

// The kernel devices of the keyboard's current firmware, one uhid file each.
class Devices {
 public:
  Devices(const Options& options, UhidKeyboard& keyboard)
      : options_(options), keyboard_(keyboard) {}

  // False when the kernel refused a device; the program cannot go on without it.
  [[nodiscard]] bool Apply(const std::vector<UhidCommand>& commands) {
    for (const UhidCommand& command : commands) {
      switch (command.kind) {
        case UhidCommand::Kind::Create:
          if (!Create(command.interface))
            return false;
          break;
        case UhidCommand::Kind::Destroy:
          Destroy(command.interface);
          break;
        case UhidCommand::Kind::Input:
          if (auto it = nodes_.find(command.interface); it != nodes_.end()) {
            // A report nobody reads is dropped by the kernel, as a cable drops it.
            (void)it->second->Send(MakeInputEvent(command.interface, command.report));
          }
          break;
      }
    }
    return true;
  }

  // The output reports that arrived, handed to the keyboard at `now`.
  void Receive(const std::vector<pollfd>& polled, Clock::TimePoint now) {
    for (const pollfd& fd : polled) {
      if ((fd.revents & POLLIN) == 0)
        continue;
      for (auto& [interface, node] : nodes_) {
        if (node->fd() != fd.fd)
          continue;
        while (std::optional<uhid_event> event = node->Receive()) {
          if (std::optional<ReportArray> report = OutputReportFromEvent(*event, interface))
            keyboard_.OnOutputReport(interface, *report, now);
          else if (std::optional<uhid_event> refusal = RefusalOf(*event))
            (void)node->Send(*refusal);
        }
        break;
      }
    }
  }

  [[nodiscard]] std::vector<pollfd> PollSet() const {
    std::vector<pollfd> fds;
    for (const auto& [interface, node] : nodes_)
      fds.push_back(pollfd{node->fd(), POLLIN, 0});
    return fds;
  }

  void DestroyAll() {
    while (!nodes_.empty())
      Destroy(nodes_.begin()->first);
  }

 private:
  bool Create(SimInterfaceKind interface) {
    std::string error;
    std::unique_ptr<UhidNode> node = UhidNode::Open(options_.uhidPath, error);
    if (!node) {
      std::fprintf(stderr, "halvane-uhid-device: %s\n", error.c_str());
      return false;
    }
    if (!node->Send(MakeCreateEvent(keyboard_.device(), interface, options_.phys))) {
      std::fprintf(stderr, "halvane-uhid-device: the kernel refused the %s device: %s\n",
                   SimInterfaceName(interface), std::strerror(errno));
      return false;
    }
    std::printf("halvane-uhid-device: %s up (%04x:%04x)\n", SimInterfaceName(interface),
                kSimVendorId, keyboard_.device().ProductId(interface));
    nodes_[interface] = std::move(node);
    return true;
  }

  void Destroy(SimInterfaceKind interface) {
    auto it = nodes_.find(interface);
    if (it == nodes_.end())
      return;
    // Closing alone would remove the device as well; the explicit event says so first.
    (void)it->second->Send(MakeDestroyEvent());
    nodes_.erase(it);
    std::printf("halvane-uhid-device: %s gone\n", SimInterfaceName(interface));
  }

  const Options& options_;
  UhidKeyboard& keyboard_;
  std::map<SimInterfaceKind, std::unique_ptr<UhidNode>> nodes_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options))
    return 2;
  std::string error;
  const std::optional<SimulationSettings> settings =
      ParseSimulationSettings(options.settings, &error);
  if (!settings) {
    std::fprintf(stderr, "halvane-uhid-device: --settings: %s\n", error.c_str());
    return 2;
  }
  // Each line as it happens: the guest's console interleaves it with the host tool's.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (signalFd < 0) {
    std::perror("halvane-uhid-device: signalfd");
    return 1;
  }

  Clock& clock = SystemClock::Instance();
  UhidKeyboard keyboard(MakeKeyboardConfig(*settings));
  Devices devices(options, keyboard);
  keyboard.Start(clock.Now());

  int status = 0;
  for (;;) {
    if (!devices.Apply(keyboard.TakeDue(clock.Now()))) {
      status = 1;
      break;
    }
    std::vector<pollfd> fds = devices.PollSet();
    fds.push_back(pollfd{signalFd, POLLIN, 0});
    int timeout = -1;
    if (const std::optional<Clock::TimePoint> due = keyboard.NextDue())
      timeout = static_cast<int>(std::max<int64_t>(0, (*due - clock.Now()).count()));
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      std::perror("halvane-uhid-device: poll");
      status = 1;
      break;
    }
    if (fds.back().revents & POLLIN)
      break;
    fds.pop_back();
    devices.Receive(fds, clock.Now());
  }
  devices.DestroyAll();
  close(signalFd);
  return status;
}
