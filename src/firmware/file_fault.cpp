#include "firmware/file_fault.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/file_contents.h"
#include "base/little_endian.h"
#include "base/utf8_path.h"
#include "firmware/container.h"
#include "firmware/crc32.h"
#include "firmware/firmware_file_kind.h"
#include "firmware/hex_file.h"
#include "firmware/identity_block.h"

namespace halvane {
namespace {

using Kind = FileFault::Kind;

constexpr uint8_t kEntryPayloadSize = 5;
constexpr uint8_t kEntryTransferCrc = 3;
constexpr uint8_t kEntryHeaderCrc = 6;

FileFault ContainerFault(std::vector<uint8_t> file) {
  const auto length = static_cast<uint32_t>(file.size());
  SwapNibbles(file.data(), length);
  if (length < 4)
    return std::memcmp(file.data(), "dfw", length) == 0 ? FileFault{Kind::CutShort, length}
                                                        : FileFault{Kind::NotContainer, 0};
  if (std::memcmp(file.data(), "dfw", 3) != 0 || file[3] != 1)
    return {Kind::NotContainer, 0};
  uint32_t p = 4;
  uint32_t payloadSize = 0;
  uint32_t transferCrc = 0;
  for (;;) {
    if (p >= length || length - p < 2 || length - p - 2 < file[p + 1])
      return {Kind::CutShort, length};
    const uint8_t type = file[p];
    const uint8_t n = file[p + 1];
    if (type == 0 || type > kEntryHeaderCrc || (type >= kEntryTransferCrc && n != 4))
      return {Kind::HeaderCheckFailed, 0};
    const uint8_t* value = file.data() + p + 2;
    p += 2 + n;
    if (type == kEntryPayloadSize)
      payloadSize = ReadLe32(value);
    if (type == kEntryTransferCrc)
      transferCrc = ReadLe32(value);
    if (type == kEntryHeaderCrc) {
      if (Crc32(file.data(), p - 6) != ReadLe32(value))
        return {Kind::HeaderCheckFailed, 0};
      break;
    }
  }
  const uint64_t end = static_cast<uint64_t>(p) + payloadSize;
  if (end > length)
    return {Kind::CutShort, length};
  if (end < length)
    return {Kind::LongerThanHeader, 0};
  // The check value covers the payload as stored.
  SwapNibbles(file.data() + p, payloadSize);
  if (Crc32(file.data() + p, payloadSize) != transferCrc)
    return {Kind::PayloadCheckFailed, 0};
  return {};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Whether a line is a whole record with a correct checksum.
bool IsGoodRecord(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0)
    return false;
  unsigned sum = 0;
  std::vector<unsigned> bytes;
  for (size_t i = 1; i + 1 < line.size(); i += 2) {
    const int high = HexDigit(line[i]);
    const int low = HexDigit(line[i + 1]);
    if (high < 0 || low < 0)
      return false;
    bytes.push_back(static_cast<unsigned>(high * 16 + low));
    sum += bytes.back();
  }
  return bytes.size() == bytes[0] + 5u && (sum & 0xFF) == 0;
}

FileFault HexFault(const std::vector<uint8_t>& file) {
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  uint64_t lineNumber = 0;
  uint64_t firstOther = 0;
  bool anyRecord = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos)
      continue;
    if (!line.starts_with(':')) {
      if (firstOther == 0)
        firstOther = lineNumber;
      continue;
    }
    if (!IsGoodRecord(line))
      return {Kind::NotIntelHex, lineNumber};
    anyRecord = true;
  }
  if (!anyRecord)
    return {Kind::NotIntelHex, firstOther};

  std::vector<uint8_t> image;
  uint32_t size = 0;
  switch (LoadHexText(text, image, size)) {
    case HexLoadResult::Ok:
      return {};
    case HexLoadResult::NoSectionInfo:
      return {Kind::NoSectionInfo, 0};
    case HexLoadResult::UnsupportedNvmType: {
      uint32_t nvmType = 0;
      (void)GetSectionInfo(image, nvmType);
      return {Kind::UnknownNvmType, nvmType};
    }
    case HexLoadResult::DataPastSize:
      return {Kind::HexDataPastSize, 0};
    case HexLoadResult::RecordsAfterCtrlZ:
      return {Kind::HexRecordsAfterEnd, 0};
    case HexLoadResult::ReadFailed:
      break;
  }
  return {Kind::NotIntelHex, 0};
}

std::string Hex(uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

}  // namespace

FileFault DiagnoseFirmwareFile(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(PathFromUtf8(path), error);
  if (status.type() == std::filesystem::file_type::not_found)
    return {Kind::NotFound, 0};
  if (status.type() == std::filesystem::file_type::directory)
    return {Kind::IsDirectory, 0};

  std::vector<uint8_t> file;
  switch (ReadFileContents(path, UINT32_MAX, StreamFiles::Read, file)) {
    case FileReadResult::Ok:
      break;
    case FileReadResult::Missing:
      return {Kind::NotFound, 0};
    case FileReadResult::TooLarge:
      return {Kind::TooLarge, 0};
    case FileReadResult::OpenFailed:
    case FileReadResult::ReadFailed:
      return {Kind::Unreadable, 0};
  }
  if (file.empty())
    return {Kind::Empty, 0};
  switch (FirmwareFileKindOf(path)) {
    case FirmwareFileKind::Container:
      return ContainerFault(std::move(file));
    case FirmwareFileKind::IntelHex:
      return HexFault(file);
    case FirmwareFileKind::Raw:
      if (LooksLikeText(file) && !HasIdentityBlock(file.data(), static_cast<uint32_t>(file.size())))
        return {Kind::TextNotFirmware, 0};
      break;
  }
  return {};
}

bool LooksLikeText(std::span<const uint8_t> bytes) {
  if (bytes.empty())
    return false;
  for (const uint8_t byte : bytes) {
    const bool control = byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
    if (control || byte == 0x7F || byte == 0xFF)
      return false;
  }
  return true;
}

std::string FileFaultLine(const std::string& path, const FileFault& fault) {
  std::string reason;
  switch (fault.kind) {
    case Kind::None:
      reason = "the file could not be used";
      break;
    case Kind::NotFound:
      reason = "not found";
      break;
    case Kind::IsDirectory:
      reason = "is a directory, not a file";
      break;
    case Kind::Empty:
      reason = "is empty";
      break;
    case Kind::Unreadable:
      reason = "cannot be read (no permission, or a read error)";
      break;
    case Kind::TooLarge:
      reason = "is too large for a firmware file";
      break;
    case Kind::NotContainer:
      reason =
          "is not a firmware container (.dfw); a raw image needs another extension, "
          "such as .bin";
      break;
    case Kind::CutShort:
      reason = "is cut short at byte " + std::to_string(fault.position);
      break;
    case Kind::LongerThanHeader:
      reason = "is longer than its header says (bytes after the firmware)";
      break;
    case Kind::HeaderCheckFailed:
      reason = "header check failed (the container's header is damaged)";
      break;
    case Kind::PayloadCheckFailed:
      reason = "payload check failed (the firmware inside the container is damaged)";
      break;
    case Kind::NotIntelHex:
      reason = fault.position == 0
                   ? std::string("is not Intel HEX")
                   : "is not Intel HEX (line " + std::to_string(fault.position) + ")";
      break;
    case Kind::NoSectionInfo:
      reason =
          "has no section information: a HEX file for these devices must begin, at address 0, "
          "with the section table whose type-2 entry names the memory (NVM) type";
      break;
    case Kind::UnknownNvmType:
      reason = "names an unknown memory (NVM) type " + Hex(fault.position) +
               "; known are 0x2C0, 0x3C0, 0x2000, 0x3000 and 0x4000";
      break;
    case Kind::HexDataPastSize:
      reason =
          "has data records past the end of the image that would be sent (records out of "
          "address order, or one written back at a lower address); only part of it would be "
          "written";
      break;
    case Kind::HexRecordsAfterEnd:
      reason = "has records after a Ctrl-Z, where some readers end the file";
      break;
    case Kind::TextNotFirmware:
      reason = "is a text file, not a firmware image";
      break;
    case Kind::NoIdentityBlock:
      reason =
          "has no identity block (the \"DVFWID\" marker with the model and version), so "
          "the model it is for is unknown";
      break;
  }
  return path + ": " + reason;
}

}  // namespace halvane
