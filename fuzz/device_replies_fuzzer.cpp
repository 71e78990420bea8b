// What a device answers, fed through the real transaction into each command that reads a reply.
//
// Input:
//   byte 0   the command (QueryDeviceInfo, QueryDfuInfo, SetUpdateMode, WriteBlock, VerifyImage,
//            QueryBuildTime)
//   byte 1   bits 0-1 the interface's mode, bits 2-3 the protocol minor, bits 4-5 how the write
//            ends, bit 6 a resend
//   byte 2   the command's argument (update mode, block index, block length)
//   then     the device's reports, each a status byte (bits 0-1: 0/1 a report, 2 a timeout,
//            3 a failure) and 33 report bytes; a short last one is padded with zeros, and reads
//            past the script time out.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/hid_device_entry.h"
#include "protocol/device_commands.h"
#include "protocol/result_codes.h"
#include "protocol/send_command.h"

using namespace halvane;

namespace {

constexpr size_t kStepSize = 1 + kReportSize;

IoStatus StatusOf(uint8_t bits) {
  switch (bits & 3) {
    case 2:
      return IoStatus::Timeout;
    case 3:
      return IoStatus::Failed;
    default:
      return IoStatus::Ok;
  }
}

DeviceResult ResultOf(IoStatus status) {
  return status == IoStatus::Timeout ? DeviceResult::Timeout : DeviceResult::IoFailed;
}

// A device that answers from the script and checks what it is sent.
class ScriptedDevice final : public HidConnection {
 public:
  ScriptedDevice(const uint8_t* script, size_t size, IoStatus writeStatus)
      : script_(script), size_(size), writeStatus_(writeStatus) {}

  IoStatus Write(ConstReport report, std::chrono::milliseconds) override {
    ++writes;
    // A request frame: start byte, type, length with its complement, then payload and sum.
    const uint8_t length = report[3];
    if (report[1] != 0xAA || static_cast<uint8_t>(~length) != report[4] || length < 3 ||
        length > 27) {
      std::abort();
    }
    uint16_t sum = 0;
    for (size_t i = 6; i < 6u + length - 2; ++i)
      sum = static_cast<uint16_t>(sum + report[i]);
    if (report[6 + length - 2] != (sum & 0xFF) || report[6 + length - 1] != (sum >> 8))
      std::abort();
    return writeStatus_;
  }

  IoStatus Read(Report report, std::chrono::milliseconds) override {
    ++reads;
    if (at_ >= size_) {
      lastRead = IoStatus::Timeout;
      return lastRead;
    }
    const size_t take = std::min(kStepSize, size_ - at_);
    std::array<uint8_t, kStepSize> step{};
    std::memcpy(step.data(), script_ + at_, take);
    at_ += take;
    lastRead = StatusOf(step[0]);
    if (lastRead == IoStatus::Ok)
      std::memcpy(report.data(), step.data() + 1, kReportSize);
    if (reads == 1)
      firstRead = lastRead;
    return lastRead;
  }

  void FlushInput() override {}
  void Close() override {}

  int writes = 0;
  int reads = 0;
  IoStatus lastRead = IoStatus::Timeout;
  IoStatus firstRead = IoStatus::Timeout;

 private:
  const uint8_t* script_;
  size_t size_;
  size_t at_ = 0;
  IoStatus writeStatus_;
};

void Require(bool condition) {
  if (!condition)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 3 + 4 * kStepSize)
    return 0;  // no command reads more than two reports
  const uint8_t command = data[0] % 6;
  constexpr HidDeviceMode kModes[] = {HidDeviceMode::Vendor, HidDeviceMode::RawHid,
                                      HidDeviceMode::Bootloader, HidDeviceMode::Vendor};
  const HidDeviceMode mode = kModes[data[1] & 3];
  const uint8_t protocolMinor = (data[1] >> 2) & 3;
  const IoStatus writeStatus = StatusOf(data[1] >> 4);
  const Resend resend = (data[1] & 0x40) != 0 ? Resend::Yes : Resend::No;
  const uint8_t argument = data[2];

  // An exact-size copy of the script, so a read past it is seen.
  const size_t scriptSize = size - 3;
  std::unique_ptr<uint8_t[]> script(new uint8_t[scriptSize]);
  if (scriptSize != 0)
    std::memcpy(script.get(), data + 3, scriptSize);
  auto device = std::make_shared<ScriptedDevice>(script.get(), scriptSize, writeStatus);
  HidDeviceEntry entry("/dev/hidraw-fuzz");
  entry.mode = mode;
  entry.SetHandle(device);

  DeviceResult result = DeviceResult::Ok;
  bool outputsUntouched = true;
  switch (command) {
    case 0: {
      std::string identity = "?";
      std::string version = "?";
      result = QueryDeviceInfo(entry, identity, version);
      Require(device->reads <= 2);
      if (result == DeviceResult::Ok) {
        // Ten and twenty 8-bit characters at most, each at most three bytes of UTF-8.
        Require(identity.size() <= 30 && version.size() <= 3 * 21);
      } else {
        outputsUntouched = identity == "?" && version == "?";
      }
      break;
    }
    case 1: {
      DfuInfo info{7, 7, 7, 7};
      result = QueryDfuInfo(entry, info);
      Require(device->reads <= 1);
      if (result != DeviceResult::Ok) {
        outputsUntouched = info.protocolMajor == 7 && info.protocolMinor == 7 &&
                           info.supportedModes == 7 && info.needsBootloader == 7;
      } else if (mode != HidDeviceMode::Vendor) {
        Require(info.needsBootloader == 0);
      }
      break;
    }
    case 2:
      result = SetUpdateMode(entry, argument);
      Require(device->reads <= 1);
      break;
    case 3: {
      const size_t length = argument % 20;  // past 16 the block is refused before sending
      std::vector<uint8_t> block(length, 0x5A);
      uint32_t crc = 0xDEADBEEF;
      result = WriteBlock(entry, protocolMinor, argument, block, resend, crc);
      Require(device->reads <= 1);
      if (length > 16)
        Require(result == DeviceResult::IoFailed && device->writes == 0);
      if (result != DeviceResult::Ok && result != DeviceResult::BlockMismatch)
        outputsUntouched = crc == 0xDEADBEEF;
      if (protocolMinor == 0)
        Require(crc == 0xDEADBEEF && result != DeviceResult::BlockMismatch);
      break;
    }
    case 4:
      result = VerifyImage(entry, 0x01234567u * argument, 0x89ABCDEFu ^ argument);
      Require(device->reads <= 1);
      break;
    default: {
      const std::string text = QueryBuildTime(entry);
      Require(device->reads <= 1 && text.size() <= 3 * 23);
      // A failed transaction shows no build time.
      if (device->writes == 0 || writeStatus != IoStatus::Ok || device->firstRead != IoStatus::Ok)
        Require(text.empty());
      return 0;
    }
  }

  Require(outputsUntouched);
  Require(result == DeviceResult::Ok || result == DeviceResult::Timeout ||
          result == DeviceResult::IoFailed || result == DeviceResult::Rejected ||
          result == DeviceResult::VerifyFailed || result == DeviceResult::BlockMismatch ||
          result == DeviceResult::BadReply);
  // A transaction that did not get its reply never reads as success, and says why it failed.
  if (device->writes != 0 && writeStatus != IoStatus::Ok) {
    Require(result == ResultOf(writeStatus) && device->reads == 0);
  } else if (device->reads != 0 && device->firstRead != IoStatus::Ok) {
    Require(result == ResultOf(device->firstRead));
  }
  return 0;
}
