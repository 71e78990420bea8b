/*
 * Wraps one hidapi hid_device as a RawHidDevice that owns the handle.
 */
#pragma once

#include <hidapi/hidapi.h>

#include "hid/linux/raw_hid_device.h"

namespace halvane {

// One hid_device; closed when destroyed.
class HidapiDevice final : public RawHidDevice {
 public:
  explicit HidapiDevice(hid_device* device) : device_(device) {}
  ~HidapiDevice() override;
  // Copying is deleted because two copies would both close the same handle in their destructors.
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

  [[nodiscard]] int Write(std::span<const uint8_t> data) override;
  [[nodiscard]] int Read(std::span<uint8_t> buffer, int timeoutMs) override;
  [[nodiscard]] std::optional<std::string> ProductString() override;

 private:
  hid_device* device_;
};

}  // namespace halvane
