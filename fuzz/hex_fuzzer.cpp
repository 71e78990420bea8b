// Intel HEX text, and the section information at the start of an image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "firmware/hex_file.h"

using namespace halvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x400000)
    return 0;
  std::unique_ptr<char[]> text(new char[size]);
  if (size != 0)
    std::memcpy(text.get(), data, size);
  const std::string_view view(text.get(), size);

  std::vector<uint8_t> image;
  uint32_t imageSize = 0;
  if (ReadHexText(view, 0xFF, image, imageSize) && imageSize > kHexImageSize)
    std::abort();
  if (image.size() != kHexImageSize)
    std::abort();

  // What the user is told comes with the result: a reason for every refusal, none on success,
  // and the data left out of the image within its bounds.
  HexReadReport report;
  const HexLoadResult loaded = LoadHexText(view, image, imageSize, &report);
  if (loaded == HexLoadResult::Ok) {
    if (imageSize > kHexImageSize || image.size() != kHexImageSize ||
        report.fault.kind != FileFault::Kind::None) {
      std::abort();
    }
  } else if (report.fault.kind == FileFault::Kind::None || report.outside.bytes != 0) {
    std::abort();
  }
  const HexOutsideWindow& outside = report.outside;
  if (outside.ranges.size() > HexOutsideWindow::kMaxRanges ||
      (outside.bytes == 0) != outside.ranges.empty()) {
    std::abort();
  }
  uint64_t inRanges = 0;
  for (const HexOutsideWindow::Range& range : outside.ranges) {
    if (range.last < range.first)
      std::abort();
    inRanges += range.last - range.first + 1;
  }
  if (inRanges > outside.bytes || (!outside.moreRanges && inRanges != outside.bytes))
    std::abort();
  if (FileFaultLine("fw.hex", report.fault).empty())
    std::abort();

  // The same bytes taken as an image that may be shorter than a section entry.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  if (size != 0)
    std::memcpy(bytes.get(), data, size);
  uint32_t nvmType = 0;
  (void)GetSectionInfo(std::span<const uint8_t>(bytes.get(), size), nvmType);
  return 0;
}
