/*
 * Forwards report writes, timed reads and the product-string query of a RawHidDevice to one hidapi
 * handle, closing it on destruction.
 */
#include "hid/linux/hidapi_device.h"

#include <array>

#include "base/wide_text.h"

namespace halvane {

HidapiDevice::~HidapiDevice() {
  if (device_ != nullptr)
    hid_close(device_);
}

int HidapiDevice::Write(std::span<const uint8_t> data) {
  return hid_write(device_, data.data(), data.size());
}

int HidapiDevice::Read(std::span<uint8_t> buffer, int timeoutMs) {
  return hid_read_timeout(device_, buffer.data(), buffer.size(), timeoutMs);
}

std::optional<std::string> HidapiDevice::ProductString() {
  // USB string descriptors hold at most 126 UTF-16 units.
  std::array<wchar_t, 256> text{};
  if (hid_get_product_string(device_, text.data(), text.size()) != 0)
    return std::nullopt;
  // Forces termination even if hidapi filled the whole array, so the conversion never runs past
  // it.
  text.back() = L'\0';
  return WideToUtf8(text.data());
}

}  // namespace halvane
