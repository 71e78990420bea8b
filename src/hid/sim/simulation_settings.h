#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "hid/sim/simulated_bus.h"

namespace halvane {

// The front ends' --simulate[=SETTINGS]: one emulated keyboard (or `count` alike).
struct SimulationSettings {
  enum class Mode : uint8_t {
    Vendor,      // vendor collection that asks for its bootloader
    RawHid,      // raw-HID collection that updates in place
    Bootloader,  // only the bootloader
  };
  Mode mode = Mode::Vendor;
  std::string model = "HV-K75";
  std::string version = "1.0.2";
  uint8_t minor = 1;       // update-protocol minor version of the interface shown at start
  uint8_t modes = 0x01;    // supported update modes
  uint32_t dropEvery = 0;  // every Nth block write gets no reply
  bool noReturn = false;   // the bootloader never appears
  uint32_t latencyMs = 0;  // per report
  uint32_t pullAfter = 0;  // the cable is pulled right after block write N (0: never)
  std::vector<SimInterfaceKind> deny;  // interfaces that cannot be opened (no access)
  std::vector<SimInterfaceKind> mute;  // interfaces that take requests and never answer
  uint32_t count = 1;                  // keyboards alike, each in a socket of its own
  // The socket the bus tells for it (0: none, the port is unknown); nullopt: its own.
  std::optional<uint32_t> port;
};

// Comma-separated key=value items: mode=vendor|rawhid|bootloader, model=TEXT, version=TEXT,
// minor=N, modes=N, drop-every=N, latency-ms=N, pull-after=N, deny=vendor|rawhid|bootloader
// and mute=vendor|rawhid|bootloader (both repeatable), count=N, port=N and the flag
// no-return. Numbers are decimal or 0x-hexadecimal. Empty text gives the defaults. Unknown
// keys, missing values and bad numbers give nullopt with a message in `error` (when not null).
[[nodiscard]] std::optional<SimulationSettings> ParseSimulationSettings(std::string_view text,
                                                                        std::string* error);

// Several keyboards: the settings of each, separated by ';' ("count=2;model=HV-K61,no-return").
// Text without ';' is one keyboard's settings, as ParseSimulationSettings reads them; empty
// parts are passed over, and no part at all gives one keyboard with the defaults. The first
// part that fails gives nullopt, its number named in `error` where there are several.
[[nodiscard]] std::optional<std::vector<SimulationSettings>> ParseSimulatedKeyboards(
    std::string_view text, std::string* error);

// Every key ParseSimulationSettings knows, in the order the help lists them.
[[nodiscard]] std::span<const std::string_view> SimulationSettingKeys();

// The programs' help on SETTINGS: one key a line ("  key=VALUE  what it does"), each line
// ending in "\n", every key of SimulationSettingKeys named.
[[nodiscard]] std::string_view SimulationSettingsHelp();

// The keyboard the settings describe, for any carrier of its reports (the emulated bus, or a
// kernel device through uhid).
[[nodiscard]] SimKeyboardConfig MakeKeyboardConfig(const SimulationSettings& settings);

// A bus with the keyboards the settings describe (`count` of each, in order), attached from
// the start.
[[nodiscard]] std::unique_ptr<SimulatedBus> MakeSimulatedBus(const SimulationSettings& settings,
                                                             Clock& clock);
[[nodiscard]] std::unique_ptr<SimulatedBus> MakeSimulatedBus(
    std::span<const SimulationSettings> keyboards, Clock& clock);

}  // namespace halvane
