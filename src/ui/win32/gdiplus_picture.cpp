/*
 * Wraps GDI+ through its flat C functions. A session starts and stops the library, and each
 * GdiplusPicture owns one image that its Deleter disposes. Pictures come from a PNG resource or a
 * screen capture. New pictures are made by drawing an existing one onto a fresh bitmap through
 * GraphicsOf, whose destructor frees the drawing surface. Because a new picture owns its bitmap
 * from the moment it is made, every early return disposes whatever was created.
 */
#include "ui/win32/gdiplus_picture.h"

#include <objidl.h>

// GDI+'s headers use min and max unqualified.
#include <algorithm>
using std::max;
using std::min;
#include <gdiplus.h>

#include "base/trace.h"

namespace halvane {
namespace {

namespace gp = Gdiplus;
namespace flat = Gdiplus::DllExports;

// The bitmap's drawing surface, released on scope exit.
class GraphicsOf {
 public:
  // The status is ignored here: graphics_ starts as null, and every caller tests Get() before
  // drawing.
  explicit GraphicsOf(gp::GpImage* image) { flat::GdipGetImageGraphicsContext(image, &graphics_); }
  explicit GraphicsOf(HDC dc) { flat::GdipCreateFromHDC(dc, &graphics_); }
  ~GraphicsOf() {
    if (graphics_ != nullptr)
      flat::GdipDeleteGraphics(graphics_);
  }
  GraphicsOf(const GraphicsOf&) = delete;
  GraphicsOf& operator=(const GraphicsOf&) = delete;
  [[nodiscard]] gp::GpGraphics* Get() const { return graphics_; }

 private:
  gp::GpGraphics* graphics_ = nullptr;
};

}  // namespace

// A failed startup leaves token_ at 0. Running() then reports false, and the destructor has
// nothing to shut down.
GdiplusSession::GdiplusSession() {
  gp::GdiplusStartupInput input;
  if (gp::GdiplusStartup(&token_, &input, nullptr) != gp::Ok)
    token_ = 0;
}

GdiplusSession::~GdiplusSession() {
  if (token_ != 0)
    gp::GdiplusShutdown(token_);
}

// image_ holds the image as void*; it is cast back here to be disposed when the picture is
// destroyed or replaced by a move.
void GdiplusPicture::Deleter::operator()(void* image) const {
  flat::GdipDisposeImage(static_cast<gp::GpImage*>(image));
}

std::optional<GdiplusPicture> GdiplusPicture::LoadPngResource(int resource) {
  const HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resource), L"PNG");
  if (found == nullptr)
    return std::nullopt;
  const DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr || size == 0)
    return std::nullopt;
  // The decoder reads from a stream; a resource is not one, so the bytes are copied into
  // memory a stream can own.
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (copy == nullptr)
    return std::nullopt;
  if (void* target = GlobalLock(copy)) {
    CopyMemory(target, bytes, size);
    GlobalUnlock(copy);
  }
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it on its last release. This function frees
  // the block itself only when no stream is made.
  if (FAILED(CreateStreamOnHGlobal(copy, TRUE, &stream))) {
    GlobalFree(copy);
    return std::nullopt;
  }
  gp::GpBitmap* bitmap = nullptr;
  const gp::Status status = flat::GdipCreateBitmapFromStream(stream, &bitmap);
  // Only this function's reference is dropped. The decode status is checked afterwards, so the
  // stream is released on both paths.
  stream->Release();
  if (status != gp::Ok || bitmap == nullptr)
    return std::nullopt;
  return GdiplusPicture(bitmap);
}

std::optional<GdiplusPicture> GdiplusPicture::RenderToBitmap(uint32_t argbBackground) const {
  UINT width = 0;
  UINT height = 0;
  gp::PixelFormat format = 0;
  auto* image = static_cast<gp::GpImage*>(image_.get());
  if (flat::GdipGetImageWidth(image, &width) != gp::Ok ||
      flat::GdipGetImageHeight(image, &height) != gp::Ok ||
      flat::GdipGetImagePixelFormat(image, &format) != gp::Ok)
    return std::nullopt;
  Trace("wd: %d, hgt: %d\n", static_cast<int>(width), static_cast<int>(height));
  // The copy keeps the source's size and pixel format. It is cleared to argbBackground first, so
  // transparent source pixels take that colour once drawn over it.
  gp::GpBitmap* copy = nullptr;
  if (flat::GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), 0, format,
                                      nullptr, &copy) != gp::Ok)
    return std::nullopt;
  // result owns the bitmap from here, so a failed clear or draw below disposes it on return.
  GdiplusPicture result(copy);
  const GraphicsOf graphics(copy);
  if (graphics.Get() == nullptr ||
      flat::GdipGraphicsClear(graphics.Get(), argbBackground) != gp::Ok ||
      flat::GdipDrawImageRectI(graphics.Get(), image, 0, 0, static_cast<INT>(width),
                               static_cast<INT>(height)) != gp::Ok)
    return std::nullopt;
  return result;
}

std::optional<GdiplusPicture> GdiplusPicture::Resampled(double scale) const {
  // Each side is rounded half up: 33 px at scale 1.5 gives 49.5 + 0.5 = 50. A side that comes to 0
  // yields nullopt, which also happens when Width() or Height() gives 0.
  const int width = static_cast<int>(Width() * scale + 0.5);
  const int height = static_cast<int>(Height() * scale + 0.5);
  if (width <= 0 || height <= 0)
    return std::nullopt;
  gp::GpBitmap* scaled = nullptr;
  if (flat::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &scaled) !=
      gp::Ok)
    return std::nullopt;
  GdiplusPicture result(scaled);
  const GraphicsOf graphics(scaled);
  if (graphics.Get() == nullptr)
    return std::nullopt;
  // The bitmap is cleared to fully transparent in 32-bit ARGB, so the picture's own alpha survives
  // resampling. Only the draw's status is checked.
  flat::GdipGraphicsClear(graphics.Get(), 0x00000000);
  flat::GdipSetInterpolationMode(graphics.Get(), gp::InterpolationModeHighQualityBicubic);
  flat::GdipSetPixelOffsetMode(graphics.Get(), gp::PixelOffsetModeHighQuality);
  if (flat::GdipDrawImageRectI(graphics.Get(), static_cast<gp::GpImage*>(image_.get()), 0, 0, width,
                               height) != gp::Ok)
    return std::nullopt;
  return result;
}

int GdiplusPicture::Width() const {
  UINT width = 0;
  flat::GdipGetImageWidth(static_cast<gp::GpImage*>(image_.get()), &width);
  return static_cast<int>(width);
}

int GdiplusPicture::Height() const {
  UINT height = 0;
  flat::GdipGetImageHeight(static_cast<gp::GpImage*>(image_.get()), &height);
  return static_cast<int>(height);
}

void GdiplusPicture::DrawCentred(HDC dc, const RECT& box) const {
  const GraphicsOf graphics(dc);
  if (graphics.Get() == nullptr)
    return;
  const int width = Width();
  const int height = Height();
  // The spare room is halved in integers: a 40 px picture in a box 100 wide starts 30 px in. A 30
  // px picture in a 20 px box starts 5 px before box.left.
  const int left = box.left + (box.right - box.left - width) / 2;
  const int top = box.top + (box.bottom - box.top - height) / 2;
  flat::GdipDrawImageRectI(graphics.Get(), static_cast<gp::GpImage*>(image_.get()), left, top,
                           width, height);
}

bool GdiplusPicture::SavePng(const wchar_t* path) const {
  // The PNG encoder's class identifier, as GDI+ lists it.
  static const CLSID kPngEncoder = {
      0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
  return flat::GdipSaveImageToFile(static_cast<gp::GpImage*>(image_.get()), path, &kPngEncoder,
                                   nullptr) == gp::Ok;
}

std::optional<GdiplusPicture> GdiplusPicture::CaptureWindow(HWND window) {
  RECT rect{};
  if (!GetWindowRect(window, &rect))
    return std::nullopt;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // The copy is taken from the screen at the window's rectangle, so anything lying over the window
  // there is captured too.
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP pixels = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, pixels);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, old);
  gp::GpBitmap* bitmap = nullptr;
  const gp::Status status = flat::GdipCreateBitmapFromHBITMAP(pixels, nullptr, &bitmap);
  // The GDI objects are freed on every path, before the status is checked.
  DeleteObject(pixels);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (status != gp::Ok || bitmap == nullptr)
    return std::nullopt;
  return GdiplusPicture(bitmap);
}

}  // namespace halvane
