/*
 * Turns the text settings of simulated keyboards into configurations and a populated SimulatedBus.
 * ParseSimulatedKeyboards splits the text at ';' into one part per keyboard group, and
 * ParseSimulationSettings splits each part at ',' into key=value items. Apply checks each item
 * against its key's rule and stores it. MakeKeyboardConfig then maps one group onto a
 * SimKeyboardConfig, turning drop-every, mute and pull-after into command faults, and
 * MakeSimulatedBus adds count keyboards per group to a new bus.
 */
#include "hid/sim/simulation_settings.h"

#include <charconv>
#include <limits>
#include <vector>

#include "hid/sim/device_commands.h"

namespace halvane {
namespace {

// Lists every key that Apply accepts. The same list appears in the unknown-key error and is
// returned by SimulationSettingKeys.
constexpr std::string_view kKeys[] = {
    "mode",       "model",      "version", "minor", "modes", "drop-every", "no-return",
    "latency-ms", "pull-after", "deny",    "mute",  "count", "port"};

// Longest texts the device-information reply can carry.
constexpr size_t kMaxModel = 10;
constexpr size_t kMaxVersion = 20;
constexpr uint32_t kMaxLatencyMs = 60'000;
// More keyboards than a hub's worth would only make a typing slip expensive.
constexpr uint32_t kMaxCount = 64;

// Strips spaces and tabs only, from both ends.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Reads a decimal number, or a hexadecimal one after 0x or 0X. It rejects empty text, signs,
// trailing characters, values beyond uint32_t and values above `max`. For example, "0x1F" gives 31
// and "12ms" fails, while a bare "0x" is read as decimal and fails at the x.
std::optional<uint32_t> ParseNumber(std::string_view text, uint32_t max) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
    return std::nullopt;
  return value;
}

// Sets the message only when the caller passed somewhere to put it, and always returns false so
// callers can return its result directly.
bool Fail(std::string* error, std::string message) {
  if (error)
    *error = std::move(message);
  return false;
}

// Stores one setting. A later item with the same key overwrites earlier ones, except deny and
// mute, which add to a list. Only no-return takes no value; every other key without '=' is an
// error.
bool Apply(SimulationSettings& settings, std::string_view key,
           std::optional<std::string_view> value, std::string* error) {
  const std::string name(key);
  if (key == "no-return") {
    if (value)
      return Fail(error, "no-return takes no value");
    settings.noReturn = true;
    return true;
  }
  if (!value)
    return Fail(error, "setting '" + name + "' needs a value (" + name + "=...)");
  const std::string text(*value);

  if (key == "mode") {
    if (text == "vendor")
      settings.mode = SimulationSettings::Mode::Vendor;
    else if (text == "rawhid")
      settings.mode = SimulationSettings::Mode::RawHid;
    else if (text == "bootloader")
      settings.mode = SimulationSettings::Mode::Bootloader;
    else
      return Fail(error, "mode must be vendor, rawhid or bootloader, not '" + text + "'");
    return true;
  }
  if (key == "deny" || key == "mute") {
    static constexpr SimInterfaceKind kKinds[] = {
        SimInterfaceKind::Vendor, SimInterfaceKind::RawHid, SimInterfaceKind::Bootloader};
    for (SimInterfaceKind kind : kKinds) {
      if (text == SimInterfaceName(kind)) {
        (key == "deny" ? settings.deny : settings.mute).push_back(kind);
        return true;
      }
    }
    return Fail(error, name + " must be vendor, rawhid or bootloader, not '" + text + "'");
  }
  // The length limits count bytes of the text as given.
  if (key == "model") {
    if (text.size() > kMaxModel)
      return Fail(error, "model is at most " + std::to_string(kMaxModel) + " characters");
    settings.model = text;
    return true;
  }
  if (key == "version") {
    if (text.size() > kMaxVersion)
      return Fail(error, "version is at most " + std::to_string(kMaxVersion) + " characters");
    settings.version = text;
    return true;
  }

  struct NumberKey {
    std::string_view key;
    uint32_t max;
  };
  // Pairs each numeric key with its largest accepted value. Because the range is checked here, the
  // casts to uint8_t below cannot lose bits.
  static constexpr NumberKey kNumbers[] = {
      {"minor", 0xFF},
      {"modes", 0xFF},
      {"drop-every", std::numeric_limits<uint32_t>::max()},
      {"latency-ms", kMaxLatencyMs},
      {"pull-after", std::numeric_limits<uint32_t>::max()},
      {"count", kMaxCount},
      {"port", 0xFFFF},
  };
  for (const NumberKey& number : kNumbers) {
    if (key != number.key)
      continue;
    const std::optional<uint32_t> parsed = ParseNumber(*value, number.max);
    if (!parsed)
      return Fail(error, "bad number for " + name + ": '" + text + "' (0 to " +
                             std::to_string(number.max) + ")");
    if (key == "minor")
      settings.minor = static_cast<uint8_t>(*parsed);
    if (key == "modes")
      settings.modes = static_cast<uint8_t>(*parsed);
    if (key == "drop-every")
      settings.dropEvery = *parsed;
    if (key == "latency-ms")
      settings.latencyMs = *parsed;
    if (key == "pull-after")
      settings.pullAfter = *parsed;
    if (key == "count") {
      // count=0 passes the range check but is refused here, since a group must add at least one
      // keyboard.
      if (*parsed == 0)
        return Fail(error, "count is at least 1");
      settings.count = *parsed;
    }
    if (key == "port")
      settings.port = *parsed;
    return true;
  }
  // The error for an unknown key lists every known key.
  std::string known;
  for (const std::string_view k : kKeys)
    known += (known.empty() ? "" : ", ") + std::string(k);
  return Fail(error, "unknown setting '" + name + "' (known: " + known + ")");
}

}  // namespace

std::span<const std::string_view> SimulationSettingKeys() {
  return kKeys;
}

std::string_view SimulationSettingsHelp() {
  return R"HELP(  mode=vendor|rawhid|bootloader  the interface it shows at start (vendor: the
                                 collection that asks for the bootloader)
  model=TEXT                     identity text (default HV-K75)
  version=TEXT                   firmware version it reports (default 1.0.2)
  minor=N                        update-protocol minor version at start
  modes=N                        update modes it supports (bit mask)
  drop-every=N                   every Nth block write gets no reply
  no-return                      after the switch, the bootloader never appears
  latency-ms=N                   time each report takes on the cable
  pull-after=N                   the cable is pulled right after block write N
  deny=vendor|rawhid|bootloader  that interface cannot be opened (permission
                                 denied); may be repeated
  mute=vendor|rawhid|bootloader  that interface takes requests and never
                                 answers; may be repeated
  count=N                        N keyboards alike, each in a socket of its own
  port=N                         the socket it tells (0: none, its port is
                                 unknown; default: a socket of its own)
Several keyboards: their settings separated by ';', e.g.
  'count=2;pull-after=40' (three keyboards, the last pulled out mid-update)
)HELP";
}

// Blanks around keys and values are ignored and empty items skipped, so "model=X , ,minor=1" sets
// two keys. An item without '=' passes no value, which only no-return accepts. The first bad item
// ends parsing with its error.
std::optional<SimulationSettings> ParseSimulationSettings(std::string_view text,
                                                          std::string* error) {
  SimulationSettings settings;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (item.empty())
      continue;
    const size_t equals = item.find('=');
    const std::string_view key = Trim(item.substr(0, equals));
    std::optional<std::string_view> value;
    if (equals != std::string_view::npos)
      value = Trim(item.substr(equals + 1));
    if (!Apply(settings, key, value, error))
      return std::nullopt;
  }
  return settings;
}

// Empty parts still count toward the keyboard number, so for ";model=ABCDEFGHIJKL" the error names
// keyboard 2. Text without ';' is a single group, and its errors carry no prefix.
std::optional<std::vector<SimulationSettings>> ParseSimulatedKeyboards(std::string_view text,
                                                                       std::string* error) {
  std::vector<SimulationSettings> keyboards;
  const bool several = text.find(';') != std::string_view::npos;
  size_t number = 0;
  while (!text.empty()) {
    const size_t semicolon = text.find(';');
    const std::string_view part = text.substr(0, semicolon);
    text = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
    ++number;
    if (Trim(part).empty())
      continue;
    std::string partError;
    std::optional<SimulationSettings> settings = ParseSimulationSettings(part, &partError);
    if (!settings) {
      Fail(error, several ? "keyboard " + std::to_string(number) + ": " + partError : partError);
      return std::nullopt;
    }
    keyboards.push_back(std::move(*settings));
  }
  // When no group is given, as with empty text or only separators, one keyboard with default
  // settings is simulated.
  if (keyboards.empty())
    keyboards.emplace_back();
  return keyboards;
}

// Keys that were never set keep the SimKeyboardConfig defaults.
SimKeyboardConfig MakeKeyboardConfig(const SimulationSettings& settings) {
  SimKeyboardConfig config;
  config.model = settings.model;
  config.version = settings.version;
  config.supportedModes = settings.modes;
  config.faults.bootloaderNeverReturns = settings.noReturn;
  config.faults.reportLatency = Clock::Duration(settings.latencyMs);
  config.faults.deniedInterfaces = settings.deny;
  // Block writes are numbered within each transfer, resends included, as a user counts them.
  std::vector<SimCommandFault>& aimed = config.faults.commandFaults;
  if (settings.dropEvery != 0)
    aimed.push_back(SimCommandFault::Drop(kWriteBlock).EveryNth(settings.dropEvery).PerTransfer());
  static constexpr uint8_t kCommands[] = {kQueryDeviceInfo, kQueryDfuInfo,    kSetUpdateMode,
                                          kBeginUpdate,     kWriteBlock,      kVerifyImage,
                                          kEndUpdate,       kEnterBootloader, kQueryBuildTime};
  // Muting adds a drop fault for each command the firmware knows, limited to that interface.
  for (SimInterfaceKind kind : settings.mute) {
    for (uint8_t command : kCommands) {
      SimCommandFault fault = SimCommandFault::Drop(command);
      fault.interface = kind;
      aimed.push_back(fault);
    }
  }
  // The pull comes after the chosen block write has been carried out, since PullAfter acts after
  // the command runs.
  if (settings.pullAfter != 0)
    aimed.push_back(SimCommandFault::Of(SimReplyFault::PullAfter, kWriteBlock)
                        .Nth(settings.pullAfter)
                        .PerTransfer());
  // minor sets the protocol of the firmware the keyboard starts in: the application's for vendor
  // and raw-HID, the bootloader's for bootloader mode.
  switch (settings.mode) {
    case SimulationSettings::Mode::Vendor:
      config.applicationMinor = settings.minor;
      break;
    case SimulationSettings::Mode::RawHid:
      config.hasVendor = false;
      config.hasRawHid = true;
      config.applicationMinor = settings.minor;
      break;
    case SimulationSettings::Mode::Bootloader:
      config.startStage = SimStage::Bootloader;
      config.bootloaderMinor = settings.minor;
      break;
  }
  return config;
}

// Passes one settings group on as a one-element span.
std::unique_ptr<SimulatedBus> MakeSimulatedBus(const SimulationSettings& settings, Clock& clock) {
  return MakeSimulatedBus(std::span(&settings, 1), clock);
}

// Adds keyboards in group order, count copies per group, each built from its own config. A port is
// set only when the group names one.
std::unique_ptr<SimulatedBus> MakeSimulatedBus(std::span<const SimulationSettings> keyboards,
                                               Clock& clock) {
  auto bus = std::make_unique<SimulatedBus>(clock);
  for (const SimulationSettings& settings : keyboards) {
    for (uint32_t i = 0; i < settings.count; ++i) {
      const SimulatedBus::KeyboardId id = bus->AddKeyboard(MakeKeyboardConfig(settings));
      if (settings.port)
        bus->SetPort(id, *settings.port);
    }
  }
  return bus;
}

}  // namespace halvane
