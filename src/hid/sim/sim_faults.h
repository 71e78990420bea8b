#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace halvane {

// Misbehaviour of one emulated keyboard, each a separate setting so that a test turns on only the
// fault it is about. Everything off by default: an honest, prompt device.
//
// "Block write N" counts the WriteBlock requests the device received since its last BeginUpdate,
// resends included, from 1.
struct SimFaults {
  // Time one report takes to cross the cable, each way. Write returns this long after it is
  // called (Timeout at its limit when the latency is longer; the device then never sees the
  // request); the reply can be read this long after the device acted on the request.
  Clock::Duration reportLatency{0};

  // The device acts on these commands but its reply never comes.
  std::vector<uint8_t> silentCommands;
  // The device acts on every Nth block write but its reply never comes (0: never).
  uint32_t dropEveryNthBlock = 0;
  // Extra delay of the replies to one command (a late reply: above the reader's limit it
  // arrives after the reader gave up, and a later read may see it).
  std::vector<std::pair<uint8_t, Clock::Duration>> replyDelays;

  // Block write N echoes a block index one higher than it should (0: never).
  uint32_t wrongEchoAtBlockWrite = 0;
  // Block write N reports a running CRC with its lowest bit flipped (0: never).
  uint32_t wrongCrcAtBlockWrite = 0;
  // SetUpdateMode answers "refused" (status 1) whatever the mode.
  bool rejectUpdateMode = false;

  // The second input report of the device-information reply (0x60).
  bool dropSecondInfoReport = false;
  Clock::Duration secondInfoReportDelay{0};

  // After EnterBootloader the keyboard leaves the bus and stays away (until Replug).
  bool bootloaderNeverReturns = false;
  // The cable is pulled right after block write N: no reply, every connection fails from then
  // on and the interfaces are removed (0: never).
  uint32_t pullAfterBlockWrite = 0;
};

}  // namespace halvane
