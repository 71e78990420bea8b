#pragma once

#include <cstdint>

namespace halvane {

// Message numbers shared by the dialog, the worker and the HID manager. The numbers are those
// of the original Windows program, kept so traces and tools line up.
inline constexpr uint32_t WM_USER = 0x0400;
inline constexpr uint32_t WM_COPYDATA = 0x004A;
inline constexpr uint32_t WM_DEVICECHANGE = 0x0219;
inline constexpr uint32_t WM_UPGRADE_STATE = WM_USER + 1;            // 0x0401
inline constexpr uint32_t WM_UPGRADE_PROGRESS = WM_USER + 2;         // 0x0402
inline constexpr uint32_t WM_HID_UNREGISTER_NOTIFY = WM_USER + 100;  // 0x0464
inline constexpr uint32_t WM_HID_DEVICE_CHANGED = WM_USER + 110;     // 0x046E

// wParam of WM_HID_DEVICE_CHANGED and device event codes.
inline constexpr uint64_t DBT_DEVICEARRIVAL = 0x8000;
inline constexpr uint64_t DBT_DEVICEQUERYREMOVE = 0x8001;
inline constexpr uint64_t DBT_DEVICEREMOVEPENDING = 0x8003;
inline constexpr uint64_t DBT_DEVICEREMOVECOMPLETE = 0x8004;

// wParam of WM_UPGRADE_PROGRESS.
inline constexpr uint64_t PROGRESS_SET_RANGE = 0;
inline constexpr uint64_t PROGRESS_SET_POSITION = 1;

}  // namespace halvane
