/*
 * Compares two version texts by splitting each into decimal numbers at full stops. The numbers are
 * compared position by position, and the shorter list counts as zeros beyond its end. Any text
 * that is not digits and full stops alone gives no order.
 */
#include "firmware/version_order.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace halvane {
namespace {

// Each full stop starts a new 0, so ".5" gives {0, 5}. A text without any digit, such as "" or
// "..", gives nullopt.
std::optional<std::vector<uint64_t>> Numbers(std::string_view text) {
  std::vector<uint64_t> numbers{0};
  bool anyDigit = false;
  for (const char c : text) {
    if (c == '.') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      // Far beyond any real version; stops the number from wrapping round.
      if (numbers.back() > UINT32_MAX)
        return std::nullopt;
      // Checked above before multiplying: at most UINT32_MAX * 10 + 9, which fits 64 bits.
      numbers.back() = numbers.back() * 10 + static_cast<uint64_t>(c - '0');
      anyDigit = true;
    } else {
      return std::nullopt;
    }
  }
  if (!anyDigit)
    return std::nullopt;
  return numbers;
}

}  // namespace

std::optional<std::strong_ordering> CompareVersions(std::string_view a, std::string_view b) {
  const auto left = Numbers(a);
  const auto right = Numbers(b);
  if (!left || !right)
    return std::nullopt;
  const size_t count = std::max(left->size(), right->size());
  for (size_t i = 0; i < count; ++i) {
    const uint64_t x = i < left->size() ? (*left)[i] : 0;
    const uint64_t y = i < right->size() ? (*right)[i] : 0;
    if (x != y)
      return x <=> y;
  }
  return std::strong_ordering::equal;
}

}  // namespace halvane
