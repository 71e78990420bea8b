#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hid/hid_backend.h"
#include "hid/windows/unique_handle.h"

namespace halvane {

// What the HID class driver tells of one open interface. Windows gives each top-level
// collection an interface of its own, so there is one usage.
struct HidClassInfo {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  HidUsage usage;
  // Report lengths with the report ID byte (0x00 for unnumbered reports), as ReadFile and
  // WriteFile want them; 0 when the collection has no report of that direction.
  uint16_t inputReportLength = 0;
  uint16_t outputReportLength = 0;
};

enum class HidOpenMode {
  Plain,       // synchronous: for the attribute and capability queries
  Overlapped,  // for reports, with time limits
};

struct HidOpenResult {
  UniqueHandle handle;  // empty on failure
  DWORD error = ERROR_SUCCESS;
};

// CreateFileW for reading and writing with read/write sharing, as every open of an interface is.
[[nodiscard]] HidOpenResult OpenHidInterface(const std::wstring& path, HidOpenMode mode);

// Attributes and the top-level collection's capabilities, read through the interface's
// preparsed data (released again before returning). nullopt when any query fails.
[[nodiscard]] std::optional<HidClassInfo> QueryHidClassInfo(HANDLE handle);

// HidD_GetProductString, UTF-8; nullopt when the device has none or it cannot be read.
[[nodiscard]] std::optional<std::string> QueryProductString(HANDLE handle);

}  // namespace halvane
