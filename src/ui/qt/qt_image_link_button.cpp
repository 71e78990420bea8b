/*
 * Shows a picture centred in a button and opens the button's URL when it is clicked. SetImage
 * stores the picture at its own size, and SetImageScale resamples it into the image that is drawn.
 * Painting draws that image, or on a screen whose pixel ratio is not 1, a copy resampled from the
 * original and cached until the ratio changes or the picture or scale is set again. Without a
 * picture the button draws its caption.
 */
#include "ui/qt/qt_image_link_button.h"

#include <QDesktopServices>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "base/trace.h"
#include "ui/link_layout.h"

namespace halvane {

QtImageLinkButton::QtImageLinkButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QAbstractButton::clicked, this, &QtImageLinkButton::OpenUrl);
}

void QtImageLinkButton::SetImage(const QImage& image) {
  original_ = image;
  scaled_ = image;
  // The cached high-density copy belongs to the old picture. The scale goes back to 1, so a
  // SetImageScale after this resamples the new picture.
  deviceImage_ = QImage();
  imageScale_ = 1.0;
  update();
}

void QtImageLinkButton::SetImageScale(double scale) {
  imageScale_ = scale;
  deviceImage_ = QImage();
  Trace("SetScale: %f\n", scale);
  // A null picture or a scale of 1 needs no resampling, and the picture is shown as loaded.
  if (original_.isNull() || scale == 1.0) {
    scaled_ = original_;
  } else {
    const PictureSize size =
        ScaledPictureSize(PictureSize{original_.width(), original_.height()}, scale);
    // A side that rounds to zero leaves the image null, so PaintContent draws the caption instead.
    scaled_ = size.width > 0 && size.height > 0
                  ? original_.scaled(size.width, size.height, Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation)
                  : QImage();
  }
  update();
}

QSize QtImageLinkButton::sizeHint() const {
  return scaled_.isNull() ? QSize(32, 32) : scaled_.size();
}

void QtImageLinkButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  PaintContent(painter);
  if (hasFocus()) {
    // A picture alone does not show that Tab has reached it.
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.backgroundColor = palette().color(QPalette::Window);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

void QtImageLinkButton::PaintContent(QPainter& painter) {
  if (scaled_.isNull()) {
    painter.drawText(rect(), Qt::AlignCenter, text());
    return;
  }
  // Centred in the widget: a 100-pixel-wide button with a 60-pixel picture puts it at x = 20; a
  // picture wider than the button starts at a negative x.
  const QRect target(QPoint((width() - scaled_.width()) / 2, (height() - scaled_.height()) / 2),
                     scaled_.size());
  const qreal ratio = devicePixelRatioF();
  if (ratio == 1.0) {
    painter.drawImage(target, scaled_);
    return;
  }
  // On a high-density screen the picture's logical size spans more pixels: resample the
  // original for them rather than blow the small picture up.
  if (deviceImage_.isNull() || deviceImage_.devicePixelRatio() != ratio) {
    // With a ratio of 1.5 and a 40x20 picture, this resamples the original to 60x30 device pixels,
    // still drawn over a 40x20 logical rect.
    deviceImage_ =
        original_.scaled(qRound(scaled_.width() * ratio), qRound(scaled_.height() * ratio),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    deviceImage_.setDevicePixelRatio(ratio);
  }
  painter.drawImage(target, deviceImage_);
}

void QtImageLinkButton::OpenUrl() {
  if (url_.isValid())
    QDesktopServices::openUrl(url_);
}

}  // namespace halvane
