/*
 * Wraps CreateFileW and the HidD/HidP queries into plain results: an open result carrying the
 * error code, a HidClassInfo built from attributes and capabilities, and a UTF-8 product string.
 * PreparsedData frees the preparsed data on every return path of QueryHidClassInfo.
 */
#include "hid/windows/hid_class_device.h"

#include <array>

#include "base/wide_text.h"

namespace halvane {

namespace {

class PreparsedData {
 public:
  PreparsedData() = default;
  ~PreparsedData() {
    if (data_ != nullptr)
      ::HidD_FreePreparsedData(data_);
  }
  PreparsedData(const PreparsedData&) = delete;
  PreparsedData& operator=(const PreparsedData&) = delete;

  // out() gives HidD_GetPreparsedData the address to fill; get() holds a usable pointer only after
  // that call succeeded.
  PHIDP_PREPARSED_DATA* out() { return &data_; }
  [[nodiscard]] PHIDP_PREPARSED_DATA get() const { return data_; }

 private:
  PHIDP_PREPARSED_DATA data_ = nullptr;
};

}  // namespace

HidOpenResult OpenHidInterface(const std::wstring& path, HidOpenMode mode) {
  const DWORD flags = mode == HidOpenMode::Overlapped ? FILE_FLAG_OVERLAPPED : 0;
  HidOpenResult result;
  result.handle.reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    flags, nullptr));
  // The error is read at once, before any other call can overwrite it.
  if (!result.handle)
    result.error = ::GetLastError();
  return result;
}

std::optional<HidClassInfo> QueryHidClassInfo(HANDLE handle) {
  PreparsedData preparsed;
  if (!::HidD_GetPreparsedData(handle, preparsed.out()))
    return std::nullopt;
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  if (!::HidD_GetAttributes(handle, &attributes))
    return std::nullopt;
  HIDP_CAPS caps{};
  if (::HidP_GetCaps(preparsed.get(), &caps) != HIDP_STATUS_SUCCESS)
    return std::nullopt;

  HidClassInfo info;
  info.vendorId = attributes.VendorID;
  info.productId = attributes.ProductID;
  info.usage = HidUsage{caps.UsagePage, caps.Usage};
  info.inputReportLength = caps.InputReportByteLength;
  info.outputReportLength = caps.OutputReportByteLength;
  return info;
}

std::optional<std::string> QueryProductString(HANDLE handle) {
  // USB string descriptors hold at most 126 UTF-16 units; one more for the terminator.
  std::array<wchar_t, 127> text{};
  // The length passed is in bytes (254 with a 2-byte wchar_t), not characters.
  if (!::HidD_GetProductString(handle, text.data(), static_cast<ULONG>(sizeof text)))
    return std::nullopt;
  // Zeroing the last element bounds the string even when the device filled the whole buffer.
  text.back() = L'\0';
  return WideToUtf8(text.data());
}

}  // namespace halvane
