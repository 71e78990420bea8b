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
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    "                           [--keys-every-ms=N] [--bootloader-interfaces=N]\n"
    "\n"
    "Shows the emulated keyboard of 'halvane-flash --simulate' to the kernel as a HID\n"
    "device (through /dev/uhid; the uhid and hid-generic modules must be loaded), so\n"
    "that halvane-flash finds it as a /dev/hidraw* node. It switches to its bootloader,\n"
    "takes an image and comes back running it, as the emulated keyboard does. Runs until\n"
    "SIGINT or SIGTERM; its devices leave with it.\n"
    "\n"
    "  --settings=SETTINGS  the settings text of --simulate (see 'halvane-flash --help'),\n"
    "                       and pull-after=N: the cable is pulled after block write N\n"
    "  --phys=TEXT          the devices' physical path, which the updater takes as the\n"
    "                       keyboard's port (its bootloader has the same); empty: no\n"
    "                       port (default: halvane-uhid-device/PID, one port each)\n"
    "  --uhid=PATH          the uhid device (default /dev/uhid)\n"
    "  --keys-every-ms=N    the vendor collection shares its node with a keyboard\n"
    "                       collection, which sends a key report every N ms\n"
    "  --key-interface      the application firmware also shows a keyboard collection\n"
    "                       on a node of its own, as a composite keyboard does\n"
    "  --bootloader-interfaces=N\n"
    "                       the bootloader shows N interfaces (1 to 4) that all match\n"
    "\n"
    "Exit status: 0 after a signal, 1 when the kernel refuses the device, 2 for a bad\n"
    "command line.\n";

// Filled by ParseArguments; Devices keeps a reference to it, so it must outlive the devices.
struct Options {
  std::string settings;
  std::optional<std::string> phys;  // default: one of the program's own
  std::string uhidPath = "/dev/uhid";
  int keysEveryMs = 0;  // 0: no keyboard collection
  int bootloaderInterfaces = 1;
  bool keyInterface = false;
};

// strtol stops at the first character that is not a digit, so "12x" leaves `end` on 'x' and is
// refused; "7" with a range of 1 to 4 is refused as well.
bool ParseCount(const std::string& text, int min, int max, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < min || value > max)
    return false;
  out = static_cast<int>(value);
  return true;
}

// Arguments are matched in order, by prefix; the first one that matches nothing prints the usage
// and ends the parse.
bool ParseArguments(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The rest of the argument after the prefix becomes the value, even when it is empty:
    // "--uhid=" gives an empty path.
    const auto value = [&](std::string_view name, std::string& out) {
      if (arg.substr(0, name.size()) != name)
        return false;
      out = arg.substr(name.size());
      return true;
    };
    if (value("--settings=", options.settings) || value("--uhid=", options.uhidPath))
      continue;
    // "--phys=" with nothing after it still sets the optional, to an empty string, which is
    // different from leaving it unset and getting the per-process default.
    if (std::string phys; value("--phys=", phys)) {
      options.phys = std::move(phys);
      continue;
    }
    std::string number;
    // A number outside its range fails ParseCount and falls through to the unknown-argument
    // message; "--keys-every-ms=0", for example, is reported that way.
    if (value("--keys-every-ms=", number) && ParseCount(number, 1, 60'000, options.keysEveryMs))
      continue;
    if (value("--bootloader-interfaces=", number) &&
        ParseCount(number, 1, 4, options.bootloaderInterfaces))
      continue;
    if (arg == "--key-interface") {
      options.keyInterface = true;
      continue;
    }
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
  // Only references are kept: in main, the options and the keyboard are declared before the
  // Devices object and outlive it.
  Devices(const Options& options, UhidKeyboard& keyboard)
      : options_(options), keyboard_(keyboard) {}

  // False when the kernel refused a device; the program cannot go on without it.
  [[nodiscard]] bool Apply(const std::vector<UhidCommand>& commands) {
    // Commands run in the order TakeDue gave them; the first Create that fails returns at once,
    // and the commands after it are dropped.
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
          // A report for an interface kind that has no device at the moment is dropped.
          if (auto it = nodes_.find(command.interface); it != nodes_.end()) {
            // A report nobody reads is dropped by the kernel, as a cable drops it. Every
            // interface of the kind answers: the host talks to whichever it opened.
            for (const auto& node : it->second)
              (void)node->Send(MakeInputEvent(command.interface, command.report));
          }
          break;
      }
    }
    return true;
  }

  // The output reports that arrived, handed to the keyboard at `now`.
  void Receive(const std::vector<pollfd>& polled, Clock::TimePoint now) {
    // Each readable descriptor is found by scanning every node, and that node is drained until
    // Receive returns nothing. Output reports go to the keyboard; any other event that has a
    // refusal gets it sent back.
    for (const pollfd& fd : polled) {
      if ((fd.revents & POLLIN) == 0)
        continue;
      for (auto& [interface, nodes] : nodes_) {
        for (const auto& node : nodes) {
          if (node->fd() != fd.fd)
            continue;
          while (std::optional<uhid_event> event = node->Receive()) {
            if (std::optional<ReportArray> report = OutputReportFromEvent(*event, interface))
              keyboard_.OnOutputReport(interface, *report, now);
            else if (std::optional<uhid_event> refusal = RefusalOf(*event))
              (void)node->Send(*refusal);
          }
        }
      }
    }
  }

  // Follows the map's order of kinds; main appends the signal descriptor after these and relies on
  // it being last.
  [[nodiscard]] std::vector<pollfd> PollSet() const {
    std::vector<pollfd> fds;
    for (const auto& [interface, nodes] : nodes_)
      for (const auto& node : nodes)
        fds.push_back(pollfd{node->fd(), POLLIN, 0});
    return fds;
  }

  // A key report on the vendor collection's node, when it shares one with the keyboard's
  // collection and is up; alternately a key and no key.
  void SendKey() {
    // keyDown_ flips on every call, so with a 500 ms period the key goes down at t, comes up at
    // t+500 and goes down again at t+1000.
    auto it = nodes_.find(SimInterfaceKind::Vendor);
    if (options_.keysEveryMs == 0 || it == nodes_.end())
      return;
    keyDown_ = !keyDown_;
    for (const auto& node : it->second)
      (void)node->Send(MakeKeyEvent(keyDown_ ? kKeyA : 0));
  }

  // Destroy erases the entry it is given, so taking the first entry each time empties the map.
  void DestroyAll() {
    while (!nodes_.empty())
      Destroy(nodes_.begin()->first);
  }

 private:
  // With --bootloader-interfaces=3, a Bootloader command opens three uhid files and creates three
  // devices with the same physical path. phys is set in main before any command arrives, so
  // dereferencing it here is valid.
  bool Create(SimInterfaceKind interface) {
    const int copies =
        interface == SimInterfaceKind::Bootloader ? options_.bootloaderInterfaces : 1;
    for (int copy = 0; copy < copies; ++copy) {
      std::string error;
      std::unique_ptr<UhidNode> node = UhidNode::Open(options_.uhidPath, error);
      if (!node) {
        std::fprintf(stderr, "halvane-uhid-device: %s\n", error.c_str());
        return false;
      }
      // The last argument tells the device whether its descriptor carries the keyboard collection
      // that SendKey reports on.
      if (!node->Send(MakeCreateEvent(keyboard_.device(), interface, *options_.phys,
                                      options_.keysEveryMs > 0))) {
        std::fprintf(stderr, "halvane-uhid-device: the kernel refused the %s device: %s\n",
                     SimInterfaceName(interface), std::strerror(errno));
        return false;
      }
      std::printf("halvane-uhid-device: %s up (%04x:%04x)\n", SimInterfaceName(interface),
                  kSimVendorId, keyboard_.device().ProductId(interface));
      // A node is stored only once its device exists; copies created before a failure stay in
      // nodes_ and are removed by DestroyAll when the program exits.
      nodes_[interface].push_back(std::move(node));
    }
    if (interface == SimInterfaceKind::Vendor && options_.keyInterface)
      return CreateKeyInterface();
    return true;
  }

  bool CreateKeyInterface() {
    std::string error;
    // When the open succeeded but the create event failed, the message shows errno; otherwise it
    // shows the open error.
    keyNode_ = UhidNode::Open(options_.uhidPath, error);
    if (!keyNode_ ||
        !keyNode_->Send(MakeKeyInterfaceCreateEvent(keyboard_.device(), *options_.phys))) {
      std::fprintf(stderr, "halvane-uhid-device: the key interface: %s\n",
                   keyNode_ ? std::strerror(errno) : error.c_str());
      return false;
    }
    std::printf("halvane-uhid-device: key interface up\n");
    return true;
  }

  // Destroying the Vendor kind also removes the separate key interface, since that exists only
  // alongside it.
  void Destroy(SimInterfaceKind interface) {
    auto it = nodes_.find(interface);
    if (it == nodes_.end())
      return;
    // Closing alone would remove the device as well; the explicit event says so first.
    for (const auto& node : it->second)
      (void)node->Send(MakeDestroyEvent());
    nodes_.erase(it);
    if (interface == SimInterfaceKind::Vendor && keyNode_) {
      (void)keyNode_->Send(MakeDestroyEvent());
      keyNode_.reset();
    }
    std::printf("halvane-uhid-device: %s gone\n", SimInterfaceName(interface));
  }

  const Options& options_;
  UhidKeyboard& keyboard_;
  static constexpr uint8_t kKeyA = 0x04;
  // Ordered by kind; each vector holds one node per copy of that interface.
  std::map<SimInterfaceKind, std::vector<std::unique_ptr<UhidNode>>> nodes_;
  std::unique_ptr<UhidNode> keyNode_;  // the application firmware's key interface
  bool keyDown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArguments(argc, argv, options))
    return 2;
  // The updater tells keyboards apart by this path: two programs must not share one unasked.
  if (!options.phys)
    options.phys = "halvane-uhid-device/" + std::to_string(getpid());
  std::string error;
  const std::optional<SimulationSettings> settings =
      ParseSimulationSettings(options.settings, &error);
  if (!settings) {
    std::fprintf(stderr, "halvane-uhid-device: --settings: %s\n", error.c_str());
    return 2;
  }
  // Each line as it happens: the guest's console interleaves it with the host tool's.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // The signals are blocked before signalfd is made, so SIGINT and SIGTERM arrive as readable data
  // on signalFd and no longer end the process on the spot.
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
  // The count is taken as milliseconds here, and in poll's timeout below.
  const Clock::Duration keyPeriod(options.keysEveryMs);
  Clock::TimePoint nextKey = clock.Now() + keyPeriod;

  int status = 0;
  // Each pass sends a key when one is due, applies the keyboard's due commands, waits in poll,
  // exits on a signal, and otherwise hands incoming reports to the keyboard.
  for (;;) {
    if (options.keysEveryMs > 0 && clock.Now() >= nextKey) {
      devices.SendKey();
      nextKey = clock.Now() + keyPeriod;
    }
    if (!devices.Apply(keyboard.TakeDue(clock.Now()))) {
      status = 1;
      break;
    }
    std::vector<pollfd> fds = devices.PollSet();
    fds.push_back(pollfd{signalFd, POLLIN, 0});
    // With nothing due, poll waits without limit; a due time 30 ms ahead gives 30, and an overdue
    // one gives 0.
    int timeout = -1;
    std::optional<Clock::TimePoint> due = keyboard.NextDue();
    if (options.keysEveryMs > 0)
      due = due ? std::min(*due, nextKey) : nextKey;
    if (due)
      timeout = static_cast<int>(std::max<int64_t>(0, (*due - clock.Now()).count()));
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      std::perror("halvane-uhid-device: poll");
      status = 1;
      break;
    }
    // The signal descriptor was pushed last; when it is readable the loop ends with status still
    // 0.
    if (fds.back().revents & POLLIN)
      break;
    // The signal descriptor is removed, so Receive sees only device descriptors.
    fds.pop_back();
    devices.Receive(fds, clock.Now());
  }
  // Reached on a signal and on every failure path, so each device the loop created gets its
  // destroy event before the process exits.
  devices.DestroyAll();
  close(signalFd);
  return status;
}
