#pragma once

#include "ui/win32/windows_api.h"

#include <memory>
#include <optional>

namespace halvane {

// GDI+ running for the lifetime of this object (the pictures of the link buttons need it).
class GdiplusSession {
 public:
  GdiplusSession();
  ~GdiplusSession();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  [[nodiscard]] bool Running() const { return token_ != 0; }

 private:
  ULONG_PTR token_ = 0;
};

// One GDI+ bitmap, through the flat API.
class GdiplusPicture {
 public:
  GdiplusPicture(GdiplusPicture&&) noexcept = default;
  GdiplusPicture& operator=(GdiplusPicture&&) noexcept = default;
  ~GdiplusPicture() = default;

  // Decodes the "PNG" resource `resource` of this program; nullopt when it is missing or does
  // not decode.
  [[nodiscard]] static std::optional<GdiplusPicture> LoadPngResource(int resource);

  // A copy of the same size and pixel format drawn over `argbBackground`. Traces the size.
  [[nodiscard]] std::optional<GdiplusPicture> RenderToBitmap(uint32_t argbBackground) const;
  // Resampled smoothly to each side x scale + 0.5 (cut); scale 1 gives an unchanged copy.
  [[nodiscard]] std::optional<GdiplusPicture> Resampled(double scale) const;

  [[nodiscard]] int Width() const;
  [[nodiscard]] int Height() const;
  // Draws the whole picture at its own size, centred in `box`, blending its alpha.
  void DrawCentred(HDC dc, const RECT& box) const;
  // Writes the picture as a PNG file (for screenshots). False when it cannot.
  [[nodiscard]] bool SavePng(const wchar_t* path) const;
  // The picture of `window` as the screen shows it, frame included.
  [[nodiscard]] static std::optional<GdiplusPicture> CaptureWindow(HWND window);

 private:
  struct Deleter {
    void operator()(void* image) const;
  };
  explicit GdiplusPicture(void* image) : image_(image) {}

  std::unique_ptr<void, Deleter> image_;  // a GpBitmap
};

}  // namespace halvane
