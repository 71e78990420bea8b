#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "hid/sim/simulated_bus.h"

namespace halvane::bench {

struct MinimalUpdateResult {
  bool ok = false;      // every request was answered and the device verified the image
  uint32_t blocks = 0;  // block writes answered
};

// The floor an update is measured against: the requests of a complete update through the
// bootloader (identity, protocol, switch, wait for the bootloader, identity, protocol, mode,
// begin, one write per 16-byte block, verify, end), sent to `keyboard` as bare transactions --
// frame, write, read -- with no worker, no messages, no log and no checks beyond "answered".
// The keyboard must be attached in its application firmware. `afterBlock`, when set, is called
// with each block's offset once the block is answered (to add one cost at a time on top).
[[nodiscard]] MinimalUpdateResult RunMinimalUpdate(
    SimulatedBus& bus, SimulatedBus::KeyboardId keyboard, Clock& clock,
    const std::vector<uint8_t>& image,
    const std::function<void(uint32_t offset)>& afterBlock = nullptr);

// The bootloader's part of the above on an open bootloader interface of protocol minor version
// 0: identity, protocol, mode, begin, the blocks, verify, end. For a carrier other than the
// emulated bus (a kernel's hidraw node).
[[nodiscard]] MinimalUpdateResult RunMinimalTransfer(
    const std::shared_ptr<HidConnection>& bootloader, const std::vector<uint8_t>& image,
    const std::function<void(uint32_t offset)>& afterBlock = nullptr);

}  // namespace halvane::bench
