#pragma once

#include <cstdint>

namespace halvane {

// Message numbers of the main window and the worker queue: those of the original Windows
// program, kept so traces and tools line up. The ones the platform itself defines there
// (copy-data, device-change codes) carry names of our own, because the Windows view includes
// <windows.h>, whose macros of the platform's names would replace these constants.
inline constexpr uint32_t kFirstApplicationMessage = 0x0400;
inline constexpr uint32_t kCopyDataMessage = 0x004A;
inline constexpr uint32_t WM_UPGRADE_STATE = kFirstApplicationMessage + 1;         // 0x0401
inline constexpr uint32_t WM_UPGRADE_PROGRESS = kFirstApplicationMessage + 2;      // 0x0402
inline constexpr uint32_t WM_HID_DEVICE_CHANGED = kFirstApplicationMessage + 110;  // 0x046E
// Sent by the worker to ask the user a question before it goes on; the data is the question's
// text (UTF-8) and the handler's result is 1 for yes. A closed link answers no.
inline constexpr uint32_t WM_UPGRADE_CONFIRM = kFirstApplicationMessage + 3;  // 0x0403

// wParam of WM_HID_DEVICE_CHANGED.
inline constexpr uint64_t kDeviceArrival = 0x8000;
inline constexpr uint64_t kDeviceRemoveComplete = 0x8004;
// Our own, to the worker only: an interface that appeared may not be opened.
inline constexpr uint64_t kDeviceDenied = 0x10000;

// wParam of WM_UPGRADE_PROGRESS.
inline constexpr uint64_t kProgressSetRange = 0;
// With kProgressSetPosition the message's data is one byte: how many times the block that
// has just gone through was sent (1 for a block that needed no resend).
inline constexpr uint64_t kProgressSetPosition = 1;

}  // namespace halvane
