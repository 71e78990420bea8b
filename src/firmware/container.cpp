#include "firmware/container.h"

#include <cstring>
#include <new>
#include <optional>

#include "base/code_page.h"
#include "base/file_contents.h"
#include "base/little_endian.h"
#include "firmware/crc32.h"
#include "firmware/file_fault.h"

namespace halvane {
namespace {

constexpr uint8_t kEntryModel = 1;
constexpr uint8_t kEntryVersion = 2;
constexpr uint8_t kEntryTransferCrc = 3;
constexpr uint8_t kEntryTargetCrc = 4;
constexpr uint8_t kEntryPayloadSize = 5;
constexpr uint8_t kEntryHeaderCrc = 6;
constexpr uint32_t kHeaderCrcEntryLength = 6;  // type, length 4, four value bytes
constexpr uint8_t kKind = 1;

uint8_t SwapNibble(uint8_t b) {
  return static_cast<uint8_t>((b << 4) | (b >> 4));
}

using Kind = FileFault::Kind;

// Walks the header of a restored file. Sets payloadOffset only once the header has proved
// itself by its check value. On failure, why.
FileFault ReadRestoredHeader(const uint8_t* file, uint32_t length, ContainerHeader& header) {
  const FileFault cutShort{Kind::CutShort, length};
  if (length < 4) {
    return std::memcmp(file, "dfw", length) == 0 ? cutShort : FileFault{Kind::NotContainer, 0};
  }
  if (std::memcmp(file, "dfw", 3) != 0)
    return {Kind::NotContainer, 0};
  header.kind = file[3];

  uint32_t p = 4;
  std::optional<uint32_t> headerCrc;
  while (!headerCrc) {
    // A header that runs off the end of the file is malformed, whichever byte is missing.
    if (p >= length)
      return cutShort;
    const uint8_t type = file[p];
    if (type == 0 || type > kEntryHeaderCrc)
      return {Kind::HeaderCheckFailed, 0};  // the walk ended without a check value
    if (length - p < 2)
      return cutShort;
    const uint8_t n = file[p + 1];
    if (length - p - 2 < n)
      return cutShort;
    const uint8_t* value = file + p + 2;
    // The numeric entries are read as four bytes whatever their length says; one of another
    // length would take bytes of its neighbour, so it is refused here rather than left to the
    // check value to catch.
    if (type >= kEntryTransferCrc && n != 4)
      return {Kind::HeaderCheckFailed, 0};
    switch (type) {
      case kEntryModel:
        header.model = AnsiToUtf8({value, n});
        break;
      case kEntryVersion:
        header.version = AnsiToUtf8({value, n});
        break;
      case kEntryTransferCrc:
        header.transferCrc = ReadLe32(value);
        break;
      case kEntryTargetCrc:
        header.targetCrc = ReadLe32(value);
        break;
      case kEntryPayloadSize:
        header.payloadSize = ReadLe32(value);
        break;
      case kEntryHeaderCrc:
        headerCrc = ReadLe32(value);
        break;
      default:
        break;
    }
    p += 2 + n;
  }
  if (Crc32(file, p - kHeaderCrcEntryLength) != *headerCrc)
    return {Kind::HeaderCheckFailed, 0};
  header.payloadOffset = p;
  return {};
}

// The header walked and tested, the buffer back in its stored form; then whether the file ends
// where the payload does.
FileFault ParseHeader(uint8_t* buffer, uint32_t length, ContainerHeader& header) {
  header = ContainerHeader{};
  SwapNibbles(buffer, length);
  const FileFault fault = ReadRestoredHeader(buffer, length, header);
  // Back to the stored form on every way out, so a caller never holds a half-restored file.
  SwapNibbles(buffer, length);
  if (fault.kind != Kind::None)
    return fault;
  const uint64_t end = static_cast<uint64_t>(header.payloadOffset) + header.payloadSize;
  if (end > length)
    return {Kind::CutShort, length};
  if (end < length)
    return {Kind::LongerThanHeader, 0};
  return {};
}

bool Failed(FileFault* why, FileFault fault) {
  if (why != nullptr)
    *why = fault;
  return false;
}

}  // namespace

void SwapNibbles(uint8_t* buffer, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i)
    buffer[i] = SwapNibble(buffer[i]);
}

bool ParseContainerHeader(uint8_t* buffer, uint32_t length, ContainerHeader& header) {
  header = ContainerHeader{};
  if (buffer == nullptr)
    return false;
  return ParseHeader(buffer, length, header).kind == Kind::None;
}

bool LoadContainerBuffer(uint8_t* buffer, uint32_t length, ContainerHeader& header,
                         std::vector<uint8_t>& payload, uint32_t& payloadSize, FileFault* why) {
  payload.clear();
  if (buffer == nullptr || length == 0)
    return Failed(why, {Kind::Empty, 0});
  // The cheap test of magic and kind comes before the whole file is restored.
  if (length >= 4 && (SwapNibble(buffer[0]) != 'd' || SwapNibble(buffer[1]) != 'f' ||
                      SwapNibble(buffer[2]) != 'w' || SwapNibble(buffer[3]) != kKind)) {
    return Failed(why, {Kind::NotContainer, 0});
  }
  if (const FileFault fault = ParseHeader(buffer, length, header); fault.kind != Kind::None)
    return Failed(why, fault);
  const uint8_t* stored = buffer + header.payloadOffset;
  if (Crc32(stored, header.payloadSize) != header.transferCrc)
    return Failed(why, {Kind::PayloadCheckFailed, 0});
  try {
    payload.assign(stored, stored + header.payloadSize);
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(payload);
    return Failed(why, {Kind::Unreadable, 0});
  }
  payloadSize = header.payloadSize;
  return true;
}

bool LoadContainerFile(const std::string& path, ContainerHeader& header,
                       std::vector<uint8_t>& payload, uint32_t& payloadSize, FileFault* why) {
  payload.clear();
  std::vector<uint8_t> file;
  // The length must fit the 32-bit sizes of the header.
  if (const FileReadResult read = ReadFileContents(path, UINT32_MAX, StreamFiles::Refuse, file);
      read != FileReadResult::Ok) {
    return Failed(why, FaultOfFileRead(path, read));
  }
  return LoadContainerBuffer(file.data(), static_cast<uint32_t>(file.size()), header, payload,
                             payloadSize, why);
}

ContainerBuildResult BuildContainerFile(std::string_view model, std::string_view version,
                                        std::span<const uint8_t> payload,
                                        std::vector<uint8_t>& file) {
  const std::string ansiModel = Utf8ToAnsi(model);
  const std::string ansiVersion = Utf8ToAnsi(version);
  if (AnsiToUtf8({reinterpret_cast<const uint8_t*>(ansiModel.data()), ansiModel.size()}) != model ||
      AnsiToUtf8({reinterpret_cast<const uint8_t*>(ansiVersion.data()), ansiVersion.size()}) !=
          version) {
    return ContainerBuildResult::TextNotRepresentable;
  }
  if (ansiModel.size() > 255 || ansiVersion.size() > 255)
    return ContainerBuildResult::TextTooLong;

  const uint64_t headerLength = 4 + (2 + ansiModel.size()) + (2 + ansiVersion.size()) + 4 * 6;
  if (headerLength + payload.size() > UINT32_MAX)
    return ContainerBuildResult::PayloadTooLarge;
  const auto payloadSize = static_cast<uint32_t>(payload.size());

  std::vector<uint8_t> out = {'d', 'f', 'w', kKind};
  out.reserve(static_cast<size_t>(headerLength + payload.size()));
  auto appendText = [&out](uint8_t type, const std::string& text) {
    out.push_back(type);
    out.push_back(static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  };
  auto appendNumber = [&out](uint8_t type, uint32_t value) {
    out.push_back(type);
    out.push_back(4);
    AppendLe32(out, value);
  };
  appendText(kEntryModel, ansiModel);
  appendText(kEntryVersion, ansiVersion);
  appendNumber(kEntryPayloadSize, payloadSize);

  // transferCrc is over the payload as it travels (exchanged), targetCrc over the firmware.
  std::vector<uint8_t> stored(payload.begin(), payload.end());
  SwapNibbles(stored.data(), payloadSize);
  appendNumber(kEntryTransferCrc, Crc32(stored.data(), payloadSize));
  appendNumber(kEntryTargetCrc, Crc32(payload.data(), payloadSize));
  const uint32_t headerCrc = Crc32(out.data(), static_cast<uint32_t>(out.size()));
  appendNumber(kEntryHeaderCrc, headerCrc);
  SwapNibbles(out.data(), static_cast<uint32_t>(out.size()));
  out.insert(out.end(), stored.begin(), stored.end());
  file = std::move(out);
  return ContainerBuildResult::Ok;
}

}  // namespace halvane
