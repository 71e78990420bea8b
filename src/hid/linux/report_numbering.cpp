/*
 * Parses HID report descriptors item by item without opening the node.
 * ReportNumberingFromDescriptor stops at the first Report ID item, and TopLevelCollections tracks
 * the usage page, the Push/Pop stack and the nesting depth to list the application collections at
 * depth zero. Both read short items as a prefix byte plus 0, 1, 2 or 4 data bytes, and both skip
 * long items. An item running past the end is treated as a cut-off descriptor.
 * ReadReportDescriptor supplies the bytes from sysfs.
 */
#include "hid/linux/report_numbering.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace halvane {

namespace {

constexpr uint8_t kLongItemPrefix = 0xFE;
constexpr uint8_t kItemTypeGlobal = 1;
constexpr uint8_t kGlobalTagReportId = 8;
// A descriptor is at most 4 KiB (HID_MAX_DESCRIPTOR_SIZE); anything longer is not one.
constexpr size_t kMaxDescriptorSize = 4096;

}  // namespace

ReportNumbering ReportNumberingFromDescriptor(std::span<const uint8_t> descriptor) {
  if (descriptor.empty())
    return ReportNumbering::Unknown;
  size_t at = 0;
  while (at < descriptor.size()) {
    const uint8_t prefix = descriptor[at];
    // A long item's three header bytes must fit before its data length is read; the whole item is
    // then skipped.
    if (prefix == kLongItemPrefix) {
      // bDataSize, bLongItemTag, then the data; long items carry nothing we need.
      if (descriptor.size() - at < 3)
        return ReportNumbering::Unknown;
      const size_t dataSize = descriptor[at + 1];
      if (descriptor.size() - at - 3 < dataSize)
        return ReportNumbering::Unknown;
      at += 3 + dataSize;
      continue;
    }
    // In a short item's prefix, the low two bits are the size code, where 3 means four bytes. Bits
    // 2-3 are the type and the high nibble is the tag. For example, 0x85 gives one data byte, type
    // 1 (global) and tag 8: a Report ID.
    const size_t sizeCode = prefix & 0x03;
    const size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
    if (descriptor.size() - at - 1 < dataSize)
      return ReportNumbering::Unknown;
    const uint8_t type = (prefix >> 2) & 0x03;
    const uint8_t tag = prefix >> 4;
    if (type == kItemTypeGlobal && tag == kGlobalTagReportId)
      return ReportNumbering::Numbered;
    at += 1 + dataSize;
  }
  return ReportNumbering::Unnumbered;
}

std::optional<std::vector<HidUsage>> TopLevelCollections(std::span<const uint8_t> descriptor) {
  constexpr uint8_t kTypeMain = 0;
  constexpr uint8_t kTypeLocal = 2;
  constexpr uint8_t kMainCollection = 0x0A;
  constexpr uint8_t kMainEndCollection = 0x0C;
  constexpr uint8_t kGlobalUsagePage = 0;
  constexpr uint8_t kGlobalPush = 10;
  constexpr uint8_t kGlobalPop = 11;
  constexpr uint8_t kLocalUsage = 0;
  constexpr uint32_t kApplication = 0x01;
  // Deeper than any real device nests; a hostile descriptor cannot make the stack grow.
  constexpr size_t kMaxDepth = 64;

  if (descriptor.empty())
    return std::nullopt;
  std::vector<HidUsage> collections;
  std::vector<uint16_t> pushedPages;
  uint16_t usagePage = 0;
  // The first Usage since the last main item, page included.
  bool haveUsage = false;
  uint32_t firstUsage = 0;
  size_t depth = 0;
  size_t at = 0;
  while (at < descriptor.size()) {
    const uint8_t prefix = descriptor[at];
    if (prefix == kLongItemPrefix) {
      if (descriptor.size() - at < 3 || descriptor.size() - at - 3 < descriptor[at + 1])
        return std::nullopt;
      at += 3 + size_t{descriptor[at + 1]};
      continue;
    }
    const size_t sizeCode = prefix & 0x03;
    const size_t dataSize = sizeCode == 3 ? 4 : sizeCode;
    if (descriptor.size() - at - 1 < dataSize)
      return std::nullopt;
    // Data bytes are little-endian, so a two-byte item 0x34 0x12 gives 0x1234.
    uint32_t data = 0;
    for (size_t i = 0; i < dataSize; ++i)
      data |= uint32_t{descriptor[at + 1 + i]} << (8 * i);
    const uint8_t type = (prefix >> 2) & 0x03;
    const uint8_t tag = prefix >> 4;
    at += 1 + dataSize;

    if (type == kItemTypeGlobal) {
      if (tag == kGlobalUsagePage) {
        usagePage = static_cast<uint16_t>(data);
      } else if (tag == kGlobalPush) {
        // The Push stack is bounded like the collection depth, and a Pop with nothing pushed makes
        // the descriptor malformed.
        if (pushedPages.size() == kMaxDepth)
          return std::nullopt;
        pushedPages.push_back(usagePage);
      } else if (tag == kGlobalPop) {
        if (pushedPages.empty())
          return std::nullopt;
        usagePage = pushedPages.back();
        pushedPages.pop_back();
      }
    } else if (type == kTypeLocal) {
      if (tag == kLocalUsage && !haveUsage) {
        // A four-byte Usage carries its own page in the high half. Shorter ones take the current
        // page, so page 0x0001 with Usage 0x06 gives 0x00010006.
        firstUsage = dataSize == 4 ? data : (uint32_t{usagePage} << 16) | (data & 0xFFFF);
        haveUsage = true;
      }
    } else if (type == kTypeMain) {
      if (tag == kMainCollection) {
        // Only application collections opened at depth zero are listed. Without a Usage since the
        // last main item, the usage half is 0.
        if (depth == 0 && (data & 0xFF) == kApplication) {
          const uint32_t usage = haveUsage ? firstUsage : uint32_t{usagePage} << 16;
          collections.push_back(
              HidUsage{static_cast<uint16_t>(usage >> 16), static_cast<uint16_t>(usage)});
        }
        if (++depth > kMaxDepth)
          return std::nullopt;
      } else if (tag == kMainEndCollection) {
        if (depth == 0)
          return std::nullopt;
        --depth;
      }
      // Local items last until the next main item.
      haveUsage = false;
    }
  }
  // Unclosed collections make the descriptor unusable, just as an unmatched End Collection does.
  if (depth != 0)
    return std::nullopt;
  return collections;
}

void NormalizeInputReport(std::span<const uint8_t> raw, ReportNumbering numbering, Report out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  // With Unknown numbering, a report at least as long as the form is taken to carry its ID
  // already.
  bool hasId = numbering == ReportNumbering::Numbered;
  if (numbering == ReportNumbering::Unknown)
    hasId = raw.size() >= kReportSize;
  // For an unnumbered report, out[0] stays zero from the fill and becomes the 0x00 ID; the copied
  // bytes start at out[1].
  const size_t first = hasId ? 0 : 1;
  const size_t count = std::min(raw.size(), kReportSize - first);
  std::copy_n(raw.begin(), count, out.begin() + static_cast<ptrdiff_t>(first));
}

std::vector<uint8_t> ReadReportDescriptor(const std::string& classDir, const std::string& devnode) {
  const size_t slash = devnode.find_last_of('/');
  // Only the last path component is used, so the sysfs path stays inside classDir.
  const std::string node = slash == std::string::npos ? devnode : devnode.substr(slash + 1);
  if (node.empty() || node == "." || node == "..")
    return {};
  const std::string path = classDir + "/" + node + "/device/report_descriptor";

  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file)
    return {};
  // One byte more than the limit is requested, so a longer file shows up as read >
  // kMaxDescriptorSize and is rejected rather than cut.
  std::vector<uint8_t> bytes(kMaxDescriptorSize + 1);
  const size_t read = std::fread(bytes.data(), 1, bytes.size(), file.get());
  if (std::ferror(file.get()) || read > kMaxDescriptorSize)
    return {};
  bytes.resize(read);
  return bytes;
}

}  // namespace halvane
