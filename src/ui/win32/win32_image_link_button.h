#pragma once

#include "ui/win32/windows_api.h"

#include <optional>

#include "ui/link_targets.h"
#include "ui/win32/gdiplus_picture.h"

namespace halvane {

// One link button: an owner-drawn button that shows only its picture, centred, at full
// opacity, in every state (no caption, no focus rectangle), a hand cursor and a tooltip, and
// opens its web address when clicked.
class Win32ImageLinkButton {
 public:
  // `tooltips` is the dialog's tooltip control; the button registers its text there.
  void Attach(HWND button, const LinkTarget& target, HWND tooltips);
  [[nodiscard]] HWND Handle() const { return button_; }
  [[nodiscard]] const LinkTarget* Target() const { return target_; }

  // The picture shown, already resampled by `scale`; without one the caption is drawn so the
  // button can still be found.
  void SetPicture(std::optional<GdiplusPicture> picture, double scale);
  [[nodiscard]] double ImageScale() const { return imageScale_; }
  [[nodiscard]] const GdiplusPicture* Picture() const { return picture_ ? &*picture_ : nullptr; }

  // The parent's WM_DRAWITEM for this button; `background` is the dialog's brush.
  void DrawItem(const DRAWITEMSTRUCT& item, HBRUSH background) const;
  // Opens the web address in the user's browser.
  void Open() const;

 private:
  HWND button_ = nullptr;
  const LinkTarget* target_ = nullptr;
  std::optional<GdiplusPicture> picture_;
  double imageScale_ = 1.0;
};

}  // namespace halvane
