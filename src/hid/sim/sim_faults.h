#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"

namespace halvane {

enum class SimInterfaceKind : uint8_t;  // simulated_keyboard.h

// What a keyboard does wrong with one request it received.
enum class SimReplyFault : uint8_t {
  Pull,         // the cable comes out as the request arrives: not acted on, never answered
  PullAfter,    // acted on, then the cable comes out before the reply leaves
  Drop,         // acted on, never answered (from `fromReport` on: the reports before it come)
  Delay,        // acted on, answered `delay` late (from `fromReport` on); past the reader's
                //   limit the reply is still there for a later read
  Noise,        // acted on, answered with bytes that are no reply (the report ID stays right)
  Short,        // acted on; the reply report ends after the command echo and a second one is lost
  WrongEcho,    // acted on; the reply echoes the next command code (a block write: index + 1)
  WrongStatus,  // acted on; the reply says refused (commands with a status byte only)
  WrongCrc,     // acted on; a block write reports its running CRC with the lowest bit flipped
  Refuse,       // not carried out, and answered refused (commands with a status byte only)
};

// One fault aimed at one command. Requests are counted per fault, from 1, since the faults were
// set (or the keyboard was made): only those carrying `command` on `interface` (any interface
// when nullopt) count.
//
// The fields after `delay` are rarely needed; the helpers below set them by name.
struct SimCommandFault {
  uint8_t command = 0;
  SimReplyFault kind = SimReplyFault::Drop;
  std::optional<SimInterfaceKind> interface;
  uint32_t from = 1;   // the first request hit
  uint32_t count = 0;  // requests hit from there on; 0: every one
  Clock::Duration delay{0};
  uint32_t every = 1;  // from `from` on, every `every`th request is hit (0 acts as 1)
  // Counting starts again whenever the device starts a fresh image (a BeginUpdate it carries
  // out), so that "block write N" means the Nth of every transfer, resends included.
  bool perTransfer = false;
  // Drop and Delay of a reply that spans several input reports: the first report hit, from 1
  // (2: the first report comes as usual, the ones after it are lost or late).
  uint8_t fromReport = 1;

  // Every request of `command`, on any interface.
  [[nodiscard]] static SimCommandFault Of(SimReplyFault kind, uint8_t command) {
    SimCommandFault fault;
    fault.command = command;
    fault.kind = kind;
    return fault;
  }
  [[nodiscard]] static SimCommandFault Drop(uint8_t command) {
    return Of(SimReplyFault::Drop, command);
  }
  [[nodiscard]] static SimCommandFault Delay(uint8_t command, Clock::Duration by) {
    SimCommandFault fault = Of(SimReplyFault::Delay, command);
    fault.delay = by;
    return fault;
  }

  // Narrowed copies, to chain after the above.
  [[nodiscard]] SimCommandFault Nth(uint32_t n) const {  // request n only
    SimCommandFault fault = *this;
    fault.from = n;
    fault.count = 1;
    return fault;
  }
  [[nodiscard]] SimCommandFault EveryNth(uint32_t n) const {  // requests n, 2n, 3n, ...
    SimCommandFault fault = *this;
    fault.from = n;
    fault.every = n;
    return fault;
  }
  [[nodiscard]] SimCommandFault PerTransfer() const {
    SimCommandFault fault = *this;
    fault.perTransfer = true;
    return fault;
  }
  [[nodiscard]] SimCommandFault FromReport(uint8_t report) const {
    SimCommandFault fault = *this;
    fault.fromReport = report;
    return fault;
  }
};

// Misbehaviour of one emulated keyboard. Everything off by default: an honest, prompt device.
struct SimFaults {
  // Time one report takes to cross the cable, each way. Write returns this long after it is
  // called (Timeout at its limit when the latency is longer; the device then never sees the
  // request); the reply can be read this long after the device acted on the request.
  Clock::Duration reportLatency{0};

  // Faults aimed at single commands; several may hit the same request.
  std::vector<SimCommandFault> commandFaults;

  // After EnterBootloader the keyboard leaves the bus and stays away (until Replug).
  bool bootloaderNeverReturns = false;
  // The identity text the bootloader reports instead of the keyboard's model (a keyboard whose
  // bootloader belongs to another model).
  std::optional<std::string> bootloaderModel;
  // Opening these interfaces for reports is refused for lack of rights, as a hidraw node is
  // when the udev rule is missing; describing them still works, as sysfs does.
  std::vector<SimInterfaceKind> deniedInterfaces;

  // Called with each request the keyboard receives (its payload, the command code first; only
  // frames that passed the checks) before the keyboard acts on it, on the thread that wrote the
  // report and under the bus's lock, so it must not call the bus. Lets a test act at an exact
  // request of a run: the writer cannot get past that request meanwhile.
  std::function<void(std::span<const uint8_t> payload)> onRequest;
};

}  // namespace halvane
