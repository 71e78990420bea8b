#pragma once

namespace halvane {

// A control's place in its window's client area, in pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  [[nodiscard]] int right() const { return x + width; }
  bool operator==(const PixelRect&) const = default;
};

}  // namespace halvane
