#include "ui/qt/png_resources.h"

#include <QPainter>
#include <QString>

#include "base/trace.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitUpdaterResourcesImpl() {
  Q_INIT_RESOURCE(halvane_updater);
}

namespace halvane {

void InitUpdaterResources() {
  // The resources live in a static library: without an explicit reference the linker drops
  // their registration.
  static const bool initialised = [] {
    InitUpdaterResourcesImpl();
    return true;
  }();
  (void)initialised;
}

std::optional<QImage> LoadPngResource(int resource) {
  InitUpdaterResources();
  QImage image;
  if (!image.load(QStringLiteral(":/res/png/%1.png").arg(resource), "PNG"))
    return std::nullopt;
  return image;
}

QImage LoadAppIconImage() {
  InitUpdaterResources();
  return QImage(QStringLiteral(":/res/icon/%1.png").arg(IDR_ICON_MAIN));
}

std::optional<QImage> RenderToBitmap(const QImage& image, const QColor& background) {
  if (image.isNull())
    return std::nullopt;
  Trace("wd: %d, hgt: %d\n", image.width(), image.height());
  QImage bitmap(image.size(), QImage::Format_ARGB32_Premultiplied);
  if (bitmap.isNull())
    return std::nullopt;
  bitmap.fill(background);
  QPainter painter(&bitmap);
  painter.drawImage(QRect(QPoint(0, 0), image.size()), image);
  painter.end();
  return bitmap;
}

}  // namespace halvane
