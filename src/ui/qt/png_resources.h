#pragma once

#include <QColor>
#include <QImage>

#include <optional>

namespace halvane {

// Resource numbers of the pictures.
inline constexpr int IDR_ICON_MAIN = 128;
inline constexpr int IDR_PNG_FIRST = 133;
inline constexpr int IDR_PNG_LAST = 139;

// Makes the program's compiled-in resources available; safe to call more than once.
void InitUpdaterResources();

// Decodes picture `resource`; nullopt when there is no such picture or it does not decode.
[[nodiscard]] std::optional<QImage> LoadPngResource(int resource);

// The application icon, at its largest size.
[[nodiscard]] QImage LoadAppIconImage();

// A copy of `image` of the same size drawn over `background`; nullopt for a null image.
// Traces the picture's size.
[[nodiscard]] std::optional<QImage> RenderToBitmap(const QImage& image, const QColor& background);

}  // namespace halvane
