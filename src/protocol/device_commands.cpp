#include "protocol/device_commands.h"

#include <algorithm>
#include <array>
#include <memory>

#include "base/code_page.h"
#include "base/little_endian.h"

namespace halvane {
namespace {

constexpr uint8_t kTypePlain = 0;
constexpr uint8_t kTypeTransfer = 1;

// The device-info reply announces a continuation report through its length byte.
constexpr uint8_t kSingleReportLength = 25;
// A DFU reply this short carries no bootloader flag.
constexpr uint8_t kDfuLengthWithBootloaderFlag = 9;

constexpr size_t kIdentityOffset = 4;
constexpr size_t kIdentitySize = 10;
constexpr size_t kVersionOffset = 16;
constexpr int kMaxLeadingZeros = 10;
constexpr size_t kBuildTimeOffset = 4;
constexpr size_t kBuildTimeSize = 23;
constexpr size_t kMaxBlockBytes = 16;

// WriteBlock replies sit at fixed positions whatever the mode.
constexpr size_t kBlockEchoAt = 11;
constexpr size_t kBlockCrcAt = 12;

bool IsRecognised(const ReplyBuffer& reply, HidDeviceMode mode, uint8_t command) {
  const size_t b = ReplyBase(mode);
  return reply[b] == kReplyMarker && reply[b + 2] == command;
}

DeviceResult SendSimple(HidDeviceEntry& entry, uint8_t command, ReplyBuffer& reply) {
  const std::array<uint8_t, 1> payload{command};
  return SendCommand(entry, payload, kTypePlain, Resend::No, reply);
}

// The continuation of a long device-info reply: one more input report, read without a flush
// (that would throw it away). Its first two bytes are skipped, so R[64] always stays zero.
void AppendSecondReport(HidDeviceEntry& entry, ReplyBuffer& reply) {
  const std::shared_ptr<HidConnection> connection = entry.Handle();
  if (!connection)
    return;
  ReplyBuffer second{};
  second[0] = InputReportId(entry.mode);
  const Report in(second.data(), kReportSize);
  if (connection->Read(in, kSecondReportLimit) != IoStatus::Ok)
    return;
  ObserveReport(false, in);
  std::copy(second.begin() + 2, second.begin() + 34, reply.begin() + 33);
}

}  // namespace

std::string DeviceVersionForm(std::string_view text) {
  size_t start = 0;
  for (int i = 0; i < kMaxLeadingZeros && start < text.size(); ++i) {
    if (text[start] != '0' || (start + 1 < text.size() && text[start + 1] == '.'))
      break;
    ++start;
  }
  std::string version(text.substr(start));

  if (std::count(version.begin(), version.end(), '.') != 1)
    return version;
  const size_t dot = version.find('.');
  // A text ending in its only dot has no digit to step over; it is shown as it came.
  if (dot + 1 >= version.size())
    return version;
  version.insert(dot + 2, 1, '.');
  return version;
}

std::string FormatDeviceVersion(std::span<const uint8_t, kDeviceVersionSize> field) {
  const auto* text = reinterpret_cast<const char*>(field.data());
  return DeviceVersionForm(
      std::string_view(text, static_cast<size_t>(std::find(text, text + field.size(), 0) - text)));
}

DeviceResult QueryDeviceInfo(HidDeviceEntry& entry, std::string& identity, std::string& version) {
  ReplyBuffer reply{};
  const DeviceResult result = SendSimple(entry, kCommandQueryDeviceInfo, reply);
  // A failed transaction leaves the reply zero, so no continuation is read then.
  if (reply[3] > kSingleReportLength)
    AppendSecondReport(entry, reply);
  if (result != DeviceResult::Ok)
    return result;
  if (!IsRecognised(reply, entry.mode, kCommandQueryDeviceInfo))
    return DeviceResult::Ok;

  const size_t b = ReplyBase(entry.mode);
  identity =
      AnsiToUtf8(std::span<const uint8_t>(reply.data() + b + kIdentityOffset, kIdentitySize));
  const std::string version8 = FormatDeviceVersion(std::span<const uint8_t, kDeviceVersionSize>(
      reply.data() + b + kVersionOffset, kDeviceVersionSize));
  version = AnsiToUtf8(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(version8.data()), version8.size()));
  return DeviceResult::Ok;
}

DeviceResult QueryDfuInfo(HidDeviceEntry& entry, DfuInfo& info) {
  ReplyBuffer reply{};
  const DeviceResult result = SendSimple(entry, kCommandQueryDfuInfo, reply);
  if (result != DeviceResult::Ok)
    return result;

  const size_t b = ReplyBase(entry.mode);
  if (IsRecognised(reply, entry.mode, kCommandQueryDfuInfo)) {
    info.protocolMajor = reply[b + 4];
    info.protocolMinor = reply[b + 5];
    info.supportedModes = reply[b + 6];
  }
  // Only the vendor collection of application firmware can ask for the bootloader; a bootloader
  // or a raw-HID interface updates in place whatever the byte holds.
  info.needsBootloader =
      entry.mode == HidDeviceMode::Vendor && reply[3] > kDfuLengthWithBootloaderFlag ? reply[b + 7]
                                                                                     : 0;
  return DeviceResult::Ok;
}

DeviceResult SetUpdateMode(HidDeviceEntry& entry, uint8_t updateMode) {
  ReplyBuffer reply{};
  const std::array<uint8_t, 2> payload{kCommandSetUpdateMode, updateMode};
  const DeviceResult result = SendCommand(entry, payload, kTypePlain, Resend::No, reply);
  if (result != DeviceResult::Ok)
    return result;
  if (!IsRecognised(reply, entry.mode, kCommandSetUpdateMode))
    return DeviceResult::BadReply;
  return reply[ReplyBase(entry.mode) + 3] == 0 ? DeviceResult::Ok : DeviceResult::Rejected;
}

DeviceResult BeginUpdate(HidDeviceEntry& entry, uint8_t protocolMinor) {
  ReplyBuffer reply{};
  const std::array<uint8_t, 2> payload{kCommandBeginUpdate, protocolMinor};
  const size_t length = protocolMinor == 0 ? 1 : 2;
  return SendCommand(entry, std::span(payload).first(length), kTypeTransfer, Resend::No, reply);
}

DeviceResult WriteBlock(HidDeviceEntry& entry, uint8_t protocolMinor, uint8_t blockIndex,
                        std::span<const uint8_t> data, Resend resend, uint32_t& deviceCrc) {
  // Cutting a longer block short would flash a corrupt image; refuse it before sending.
  if (data.size() > kMaxBlockBytes)
    return DeviceResult::IoFailed;

  std::array<uint8_t, 3 + kMaxBlockBytes> payload{};
  size_t length = 0;
  payload[length++] = kCommandWriteBlock;
  if (protocolMinor == 1) {
    payload[length++] = resend == Resend::Yes ? 1 : 0;
    payload[length++] = blockIndex;
  }
  std::copy(data.begin(), data.end(), payload.begin() + length);
  length += data.size();

  ReplyBuffer reply{};
  const DeviceResult result =
      SendCommand(entry, std::span(payload).first(length), kTypeTransfer, resend, reply);
  if (result != DeviceResult::Ok)
    return result;
  if (protocolMinor == 0)
    return DeviceResult::Ok;

  // The CRC goes out with a wrong echo too: the caller logs what the device holds.
  deviceCrc = ReadLe32(reply.data() + kBlockCrcAt);
  return reply[kBlockEchoAt] == blockIndex ? DeviceResult::Ok : DeviceResult::BlockMismatch;
}

DeviceResult VerifyImage(HidDeviceEntry& entry, uint32_t transferCrc, uint32_t targetCrc) {
  std::array<uint8_t, 9> payload{kCommandVerifyImage};
  WriteLe32(payload.data() + 1, transferCrc);
  WriteLe32(payload.data() + 5, targetCrc);

  ReplyBuffer reply{};
  const DeviceResult result = SendCommand(entry, payload, kTypePlain, Resend::No, reply);
  if (result != DeviceResult::Ok)
    return result;
  const bool correct =
      IsRecognised(reply, entry.mode, kCommandVerifyImage) && reply[ReplyBase(entry.mode) + 4] == 0;
  return correct ? DeviceResult::Ok : DeviceResult::VerifyFailed;
}

DeviceResult EndUpdate(HidDeviceEntry& entry) {
  ReplyBuffer reply{};
  return SendSimple(entry, kCommandEndUpdate, reply);
}

DeviceResult EnterBootloader(HidDeviceEntry& entry) {
  ReplyBuffer reply{};
  return SendSimple(entry, kCommandEnterBootloader, reply);
}

std::string QueryBuildTime(HidDeviceEntry& entry) {
  ReplyBuffer reply{};
  if (SendSimple(entry, kCommandQueryBuildTime, reply) != DeviceResult::Ok)
    return {};
  if (!IsRecognised(reply, entry.mode, kCommandQueryBuildTime))
    return {};
  // For raw HID the field's last byte is reply byte 33, past the one report read: always zero.
  const size_t b = ReplyBase(entry.mode);
  return AnsiToUtf8(std::span<const uint8_t>(reply.data() + b + kBuildTimeOffset, kBuildTimeSize));
}

}  // namespace halvane
