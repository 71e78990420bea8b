#pragma once

// The host's half of the conversation, written out byte by byte so that these tests do not
// lean on the protocol code they are meant to check it against.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/sim/simulated_keyboard.h"

namespace halvane::sim_test {

using Bytes = std::vector<uint8_t>;
using ReportBytes = std::array<uint8_t, kReportSize>;

inline constexpr std::chrono::milliseconds kWriteLimit{100};
inline constexpr std::chrono::milliseconds kReadLimit{500};

inline bool IsRaw(SimInterfaceKind kind) {
  return kind == SimInterfaceKind::RawHid;
}
inline size_t Base(SimInterfaceKind kind) {
  return IsRaw(kind) ? 7 : 6;
}

// Output report: ID, 0xAA, 0x55 + type, L + 2, its complement, sequence, payload, 16-bit sum.
inline ReportBytes RequestReport(uint8_t reportId, uint8_t type, uint8_t sequence,
                                 const Bytes& payload) {
  ReportBytes r{};
  const auto length = static_cast<uint8_t>(payload.size() + 2);
  r[0] = reportId;
  r[1] = 0xAA;
  r[2] = static_cast<uint8_t>(0x55 + type);
  r[3] = length;
  r[4] = static_cast<uint8_t>(0xFF - length);
  r[5] = sequence;
  uint32_t sum = 0;
  for (size_t i = 0; i < payload.size(); ++i) {
    r[6 + i] = payload[i];
    sum += payload[i];
  }
  r[6 + payload.size()] = static_cast<uint8_t>(sum);
  r[7 + payload.size()] = static_cast<uint8_t>(sum >> 8);
  return r;
}

inline uint32_t Le32(const ReportBytes& r, size_t at) {
  return r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<uint32_t>(r[at + 3]) << 24;
}

inline Bytes Le32Bytes(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// One open interface and a sequence counter that just counts up (tests that care about the
// sequence pass their own).
class Host {
 public:
  Host(std::shared_ptr<HidConnection> connection, SimInterfaceKind kind)
      : connection_(std::move(connection)), kind_(kind) {}

  [[nodiscard]] IoStatus Write(const ReportBytes& report) {
    return connection_->Write(ConstReport(report), kWriteLimit);
  }
  [[nodiscard]] std::optional<ReportBytes> Read(std::chrono::milliseconds limit = kReadLimit) {
    ReportBytes r{};
    lastRead_ = connection_->Read(Report(r), limit);
    if (lastRead_ != IoStatus::Ok)
      return std::nullopt;
    return r;
  }

  [[nodiscard]] ReportBytes Frame(const Bytes& payload, uint8_t sequence) const {
    const bool typeOne = payload[0] == 0x63 || payload[0] == 0x64;
    return RequestReport(IsRaw(kind_) ? 0x00 : 0xB2, typeOne ? 1 : 0, sequence, payload);
  }

  // Flush, write, read one report: the transaction as the updater runs it.
  std::optional<ReportBytes> Transact(const Bytes& payload, std::optional<uint8_t> sequence = {}) {
    connection_->FlushInput();
    if (!sequence)
      sequence = NextSequence();
    lastWrite_ = Write(Frame(payload, *sequence));
    if (lastWrite_ != IoStatus::Ok)
      return std::nullopt;
    return Read();
  }

  uint8_t NextSequence() {
    const uint8_t s = sequence_;
    sequence_ = sequence_ == 255 ? 1 : sequence_ + 1;
    return s;
  }

  [[nodiscard]] HidConnection& connection() { return *connection_; }
  [[nodiscard]] SimInterfaceKind kind() const { return kind_; }
  [[nodiscard]] size_t base() const { return Base(kind_); }
  [[nodiscard]] IoStatus lastRead() const { return lastRead_; }
  [[nodiscard]] IoStatus lastWrite() const { return lastWrite_; }

 private:
  std::shared_ptr<HidConnection> connection_;
  SimInterfaceKind kind_;
  uint8_t sequence_ = 1;
  IoStatus lastRead_ = IoStatus::Ok;
  IoStatus lastWrite_ = IoStatus::Ok;
};

// A raw image carrying an identity block (model, version), padded to `size` bytes.
inline Bytes ImageWithIdentity(const std::string& model, const std::string& version, size_t size) {
  Bytes image = {0x10, 0x20, 0x30};
  for (char c : std::string("DVFWID"))
    image.push_back(static_cast<uint8_t>(c));
  image.push_back(1);
  image.push_back(static_cast<uint8_t>(model.size()));
  image.insert(image.end(), model.begin(), model.end());
  image.push_back(2);
  image.push_back(static_cast<uint8_t>(version.size()));
  image.insert(image.end(), version.begin(), version.end());
  image.push_back(0);
  for (uint8_t b = 0x40; image.size() < size; ++b)
    image.push_back(b);
  return image;
}

inline Bytes SwapNibbles(Bytes bytes) {
  for (uint8_t& b : bytes)
    b = static_cast<uint8_t>((b << 4) | (b >> 4));
  return bytes;
}

}  // namespace halvane::sim_test
