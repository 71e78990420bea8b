#pragma once

#include <cstdio>
#include <memory>

#include "cli/device_session.h"
#include "hid/hid_device_entry.h"

namespace halvane::cli {

struct CliOptions;

struct DeviceChoice {
  std::unique_ptr<DeviceSession> session;  // started; null when it could not be
  HidDeviceEntryPtr entry;                 // null: none chosen, see status
  int status = 0;                          // exit status when none was chosen
};

// What a command on one interface starts with: a started session and the interface to work on,
// the one at --device when given, else the only one attached. With several attached and no
// path the tool refuses to guess (an update of the wrong keyboard is not undone easily) and
// lists them. Reasons go to stderr, with the access hint when an interface could not be opened.
[[nodiscard]] DeviceChoice ChooseDevice(const CliOptions& options);

// Says that no device is attached (or none that can be opened, with the advice), on stderr
// and, for a script, on stdout; returns the exit status for it.
[[nodiscard]] int ReportNoDevice(bool accessDenied, bool json);

// Why an interface that is there cannot be used, and how to fix it (the dialog's advice).
void PrintAccessHint(FILE* stream);

}  // namespace halvane::cli
