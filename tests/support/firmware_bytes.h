#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "firmware/crc32.h"
#include "temp_dir.h"

namespace halvane::test {

using Bytes = std::vector<uint8_t>;

inline Bytes BytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes Exchanged(Bytes bytes) {
  for (uint8_t& b : bytes)
    b = static_cast<uint8_t>((b << 4) | (b >> 4));
  return bytes;
}

inline Bytes RandomBytes(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(length);
  for (uint8_t& b : out)
    b = static_cast<uint8_t>(random());
  return out;
}

inline Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// A container file written byte by byte in its restored form, so a test can lay out any header,
// well formed or not. Stored() gives the file as it lies on disk.
class ContainerBytes {
 public:
  ContainerBytes& Start(std::string_view magic = "dfw", uint8_t kind = 1) {
    bytes_ = BytesOf(magic);
    bytes_.push_back(kind);
    return *this;
  }
  ContainerBytes& Entry(uint8_t type, const Bytes& value) {
    bytes_.push_back(type);
    bytes_.push_back(static_cast<uint8_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }
  ContainerBytes& Text(uint8_t type, std::string_view text) { return Entry(type, BytesOf(text)); }
  ContainerBytes& Number(uint8_t type, uint32_t value) { return Entry(type, Le32(value)); }
  // The type-6 entry, its check value over everything written so far.
  ContainerBytes& HeaderCrc() {
    return Number(6, Crc32(bytes_.data(), static_cast<uint32_t>(bytes_.size())));
  }
  ContainerBytes& Raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  [[nodiscard]] const Bytes& Restored() const { return bytes_; }
  [[nodiscard]] Bytes Stored() const { return Exchanged(bytes_); }

 private:
  Bytes bytes_;
};

// The usual well-formed container around `firmware` (restored form).
inline ContainerBytes ValidContainer(std::string_view model, std::string_view version,
                                     const Bytes& firmware, uint32_t targetCrc = 0x12345678) {
  const Bytes stored = Exchanged(firmware);
  ContainerBytes c;
  c.Start()
      .Text(1, model)
      .Text(2, version)
      .Number(3, Crc32(stored.data(), static_cast<uint32_t>(stored.size())))
      .Number(4, targetCrc)
      .Number(5, static_cast<uint32_t>(firmware.size()))
      .HeaderCrc()
      .Raw(firmware);
  return c;
}

// One Intel HEX record line with its checksum, plus `checksumError` to spoil it.
inline std::string HexRecord(uint8_t type, uint16_t address, const Bytes& data,
                             uint8_t checksumError = 0) {
  char buffer[8];
  std::string line = ":";
  uint8_t sum = 0;
  auto put = [&](uint8_t b) {
    std::snprintf(buffer, sizeof buffer, "%02X", b);
    line += buffer;
    sum = static_cast<uint8_t>(sum + b);
  };
  put(static_cast<uint8_t>(data.size()));
  put(static_cast<uint8_t>(address >> 8));
  put(static_cast<uint8_t>(address));
  put(type);
  for (uint8_t b : data)
    put(b);
  put(static_cast<uint8_t>(-sum + checksumError));
  return line;
}
inline std::string HexData(uint16_t address, const Bytes& data, uint8_t checksumError = 0) {
  return HexRecord(0x00, address, data, checksumError);
}
inline std::string HexSegment(uint16_t base, uint8_t checksumError = 0) {
  return HexRecord(0x02, 0, {static_cast<uint8_t>(base >> 8), static_cast<uint8_t>(base)},
                   checksumError);
}
inline std::string HexLinear(uint16_t upper, uint8_t checksumError = 0) {
  return HexRecord(0x04, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)},
                   checksumError);
}
inline const std::string kHexEnd = ":00000001FF";

inline std::string HexLines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// Section information at the start of a HEX image naming `nvmType`, then the list's end.
inline Bytes SectionInfo(uint32_t nvmType) {
  return Concat({{2, 4, 0}, Le32(nvmType), {0}});
}

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard output, or nullopt when it did not exit with 0.
inline std::optional<std::string> RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return std::nullopt;
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  if (pclose(pipe) != 0)
    return std::nullopt;
  return out;
}

}  // namespace halvane::test
