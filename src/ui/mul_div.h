#pragma once

#include <cstdint>

namespace halvane {

// a * b / c rounded to the nearest integer, halves away from zero, with a 64-bit intermediate;
// -1 when c is 0 or the result does not fit an int. Layout numbers computed this way match the
// pixel positions users of the original program saw at every DPI.
[[nodiscard]] constexpr int MulDiv(int a, int b, int c) {
  if (c == 0)
    return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const uint64_t num =
      product < 0 ? static_cast<uint64_t>(-product) : static_cast<uint64_t>(product);
  const uint64_t den =
      c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
  const uint64_t rounded = (num + den / 2) / den;
  if (rounded > static_cast<uint64_t>(INT32_MAX))
    return -1;
  return negative ? -static_cast<int>(rounded) : static_cast<int>(rounded);
}

}  // namespace halvane
