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
constexpr size_t kVersionSize = 20;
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

int SendSimple(HidDeviceEntry& entry, uint8_t command, ReplyBuffer& reply) {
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

// Devices send versions like "00001.23" for 1.2.3: up to ten leading zeros go (a zero before
// the dot stays), and a single-dot text gets its second dot after the first digit past the dot.
std::string FormatVersion(const uint8_t* field) {
  size_t start = 0;
  for (int i = 0; i < kMaxLeadingZeros; ++i) {
    if (field[start] != '0' || field[start + 1] == '.')
      break;
    ++start;
  }
  const uint8_t* text = field + start;
  const size_t length = std::find(text, text + (kVersionSize - start), 0) - text;
  std::string version(text, text + length);

  if (std::count(version.begin(), version.end(), '.') != 1)
    return version;
  const size_t dot = version.find('.');
  // A text ending in its only dot has no digit to step over; it is shown as it came.
  if (dot + 1 >= version.size())
    return version;
  version.insert(dot + 2, 1, '.');
  return version;
}

}  // namespace

int QueryDeviceInfo(HidDeviceEntry& entry, std::string& identity, std::string& version) {
  ReplyBuffer reply{};
  const int result = SendSimple(entry, CMD_QUERY_DEVICE_INFO, reply);
  // A failed transaction leaves the reply zero, so no continuation is read then.
  if (reply[3] > kSingleReportLength)
    AppendSecondReport(entry, reply);
  if (result != RESULT_OK)
    return result;
  if (!IsRecognised(reply, entry.mode, CMD_QUERY_DEVICE_INFO))
    return RESULT_OK;

  const size_t b = ReplyBase(entry.mode);
  identity =
      AnsiToUtf8(std::span<const uint8_t>(reply.data() + b + kIdentityOffset, kIdentitySize));
  const std::string version8 = FormatVersion(reply.data() + b + kVersionOffset);
  version = AnsiToUtf8(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(version8.data()), version8.size()));
  return RESULT_OK;
}

int QueryDfuInfo(HidDeviceEntry& entry, DfuInfo& info) {
  ReplyBuffer reply{};
  const int result = SendSimple(entry, CMD_QUERY_DFU_INFO, reply);
  if (result != RESULT_OK)
    return result;

  const size_t b = ReplyBase(entry.mode);
  if (IsRecognised(reply, entry.mode, CMD_QUERY_DFU_INFO)) {
    info.protocolMajor = reply[b + 4];
    info.protocolMinor = reply[b + 5];
    info.supportedModes = reply[b + 6];
  }
  // Only the vendor collection of application firmware can ask for the bootloader; a bootloader
  // or a raw-HID interface updates in place whatever the byte holds.
  info.needsBootloader =
      entry.mode == ModeVendor && reply[3] > kDfuLengthWithBootloaderFlag ? reply[b + 7] : 0;
  return RESULT_OK;
}

int SetUpdateMode(HidDeviceEntry& entry, uint8_t updateMode) {
  ReplyBuffer reply{};
  const std::array<uint8_t, 2> payload{CMD_SET_UPDATE_MODE, updateMode};
  const int result = SendCommand(entry, payload, kTypePlain, Resend::No, reply);
  if (result != RESULT_OK)
    return result;
  if (!IsRecognised(reply, entry.mode, CMD_SET_UPDATE_MODE))
    return RESULT_BAD_REPLY;
  return reply[ReplyBase(entry.mode) + 3] == 0 ? RESULT_OK : RESULT_REJECTED;
}

int BeginUpdate(HidDeviceEntry& entry, uint8_t protocolMinor) {
  ReplyBuffer reply{};
  const std::array<uint8_t, 2> payload{CMD_BEGIN_UPDATE, protocolMinor};
  const size_t length = protocolMinor == 0 ? 1 : 2;
  return SendCommand(entry, std::span(payload).first(length), kTypeTransfer, Resend::No, reply);
}

int WriteBlock(HidDeviceEntry& entry, uint8_t protocolMinor, uint8_t blockIndex,
               std::span<const uint8_t> data, Resend resend, uint32_t& deviceCrc) {
  // Cutting a longer block short would flash a corrupt image; refuse it before sending.
  if (data.size() > kMaxBlockBytes)
    return RESULT_IO_FAILED;

  std::array<uint8_t, 3 + kMaxBlockBytes> payload{};
  size_t length = 0;
  payload[length++] = CMD_WRITE_BLOCK;
  if (protocolMinor == 1) {
    payload[length++] = resend == Resend::Yes ? 1 : 0;
    payload[length++] = blockIndex;
  }
  std::copy(data.begin(), data.end(), payload.begin() + length);
  length += data.size();

  ReplyBuffer reply{};
  const int result =
      SendCommand(entry, std::span(payload).first(length), kTypeTransfer, resend, reply);
  if (result != RESULT_OK)
    return result;
  if (protocolMinor == 0)
    return RESULT_OK;

  // The CRC goes out with a wrong echo too: the caller logs what the device holds.
  deviceCrc = ReadLe32(reply.data() + kBlockCrcAt);
  return reply[kBlockEchoAt] == blockIndex ? RESULT_OK : RESULT_BLOCK_MISMATCH;
}

int VerifyImage(HidDeviceEntry& entry, uint32_t transferCrc, uint32_t targetCrc) {
  std::array<uint8_t, 9> payload{CMD_VERIFY_IMAGE};
  WriteLe32(payload.data() + 1, transferCrc);
  WriteLe32(payload.data() + 5, targetCrc);

  ReplyBuffer reply{};
  const int result = SendCommand(entry, payload, kTypePlain, Resend::No, reply);
  if (result != RESULT_OK)
    return result;
  const bool correct =
      IsRecognised(reply, entry.mode, CMD_VERIFY_IMAGE) && reply[ReplyBase(entry.mode) + 4] == 0;
  return correct ? RESULT_OK : RESULT_VERIFY_FAILED;
}

int EndUpdate(HidDeviceEntry& entry) {
  ReplyBuffer reply{};
  return SendSimple(entry, CMD_END_UPDATE, reply);
}

int EnterBootloader(HidDeviceEntry& entry) {
  ReplyBuffer reply{};
  return SendSimple(entry, CMD_ENTER_BOOTLOADER, reply);
}

std::string QueryBuildTime(HidDeviceEntry& entry) {
  ReplyBuffer reply{};
  if (SendSimple(entry, CMD_QUERY_BUILD_TIME, reply) != RESULT_OK)
    return {};
  if (!IsRecognised(reply, entry.mode, CMD_QUERY_BUILD_TIME))
    return {};
  // For raw HID the field's last byte is reply byte 33, past the one report read: always zero.
  const size_t b = ReplyBase(entry.mode);
  return AnsiToUtf8(std::span<const uint8_t>(reply.data() + b + kBuildTimeOffset, kBuildTimeSize));
}

}  // namespace halvane
