#include "firmware/identity_block.h"

#include <string_view>

#include "base/code_page.h"

namespace halvane {

namespace {

constexpr std::string_view kMarker = "DVFWID";

size_t FindMarker(const uint8_t* image, uint32_t size) {
  if (image == nullptr || size <= kMarker.size())
    return std::string_view::npos;
  // A marker must leave room for at least the byte after it, so it starts at size - 7 at most.
  const std::string_view searched(reinterpret_cast<const char*>(image), size - 1);
  return searched.find(kMarker);
}

}  // namespace

bool HasIdentityBlock(const uint8_t* image, uint32_t size) {
  return FindMarker(image, size) != std::string_view::npos;
}

void ReadIdentityBlock(const uint8_t* image, uint32_t size, std::string& model,
                       std::string& version) {
  constexpr uint8_t kEntryModel = 1;
  constexpr uint8_t kEntryVersion = 2;
  const size_t marker = FindMarker(image, size);
  if (marker == std::string_view::npos)
    return;

  // An entry list that runs past the image ends there: an entry whose length byte or value is
  // not wholly inside the image is not read.
  size_t p = marker + kMarker.size();
  while (p < size && image[p] != 0) {
    if (size - p < 2)
      return;
    const uint8_t type = image[p];
    const uint8_t n = image[p + 1];
    if (size - p - 2 < n)
      return;
    const std::span<const uint8_t> value(image + p + 2, n);
    if (type == kEntryModel)
      model = AnsiToUtf8(value);
    if (type == kEntryVersion)
      version = AnsiToUtf8(value);
    p += 2 + n;
  }
}

}  // namespace halvane
