#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QUrl>

class QPainter;

namespace halvane {

// A borderless button that shows one picture, centred, and opens its web address when
// clicked. It never draws its caption or a focus rectangle; the caption only names it for
// assistive tools, and the tooltip says where it leads.
class QtImageLinkButton final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit QtImageLinkButton(QWidget* parent = nullptr);

  void SetUrl(const QUrl& url) { url_ = url; }
  [[nodiscard]] const QUrl& Url() const { return url_; }

  // The picture at its own size; SetImageScale then resamples it.
  void SetImage(const QImage& image);
  // Resamples the picture smoothly by `scale` (each side x scale + 0.5, cut); 1 keeps it.
  void SetImageScale(double scale);
  [[nodiscard]] double imageScale() const { return imageScale_; }
  // What is drawn (null when no picture could be loaded: the caption is drawn instead).
  [[nodiscard]] const QImage& Picture() const { return scaled_; }

  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The picture, or the text while there is none.
  void PaintContent(QPainter& painter);
  void OpenUrl();

  QUrl url_;
  QImage original_;
  QImage scaled_;
  QImage deviceImage_;  // scaled_ at the screen's pixel density, when that is not 1
  double imageScale_ = 1.0;
};

}  // namespace halvane
