#include "ui/qt/qt_about_dlg.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <vector>

#include "base/project_version.h"
#include "ui/qt/dialog_template.h"
#include "ui/qt/font_base_units.h"
#include "ui/qt/png_resources.h"

namespace halvane {

QtAboutDlg::QtAboutDlg(QWidget* parent) : QDialog(parent) {
  const DialogTemplate& dialog = AboutDialogTemplate();
  setWindowTitle(
      QString::fromUtf8(dialog.caption.data(), static_cast<qsizetype>(dialog.caption.size())));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);
  // The text names the version the template gives; the program's own shows on hovering.
  const std::string_view version = ProjectVersion();
  setToolTip(QStringLiteral("halvane-updater ") +
             QString::fromUtf8(version.data(), static_cast<qsizetype>(version.size())));
  setFont(DialogFont(dialog.pointSize));
  const DialogBaseUnits units = BaseUnitsOf(font());
  const QSize templateSize =
      ToQRect(MapDialogRect({0, 0, dialog.width, dialog.height}, units)).size();

  // The template's boxes fit its texts in the font it was drawn for. Another font (a fallback
  // for the full-width comma, or one rounded differently at another DPI) can need more: the
  // texts then take the room they need, and the box grows by as much, so nothing is cut off.
  struct Placed {
    QWidget* widget;
    QRect rect;
    bool isLabel;
  };
  std::vector<Placed> placed;
  int extraWidth = 0;
  int extraHeight = 0;
  for (const ControlTemplate& control : dialog.controls) {
    QRect rect = ToQRect(MapDialogRect(control.rect, units));
    const QString text =
        QString::fromUtf8(control.text.data(), static_cast<qsizetype>(control.text.size()));
    switch (control.kind) {
      case ControlKind::Icon: {
        auto* icon = new QLabel(this);
        // A static icon shows the icon at its own size, whatever the template's box says.
        const int side = 32;
        icon->setPixmap(QPixmap::fromImage(
            LoadAppIconImage().scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        icon->setGeometry(QRect(rect.topLeft(), QSize(side, side)));
        break;
      }
      case ControlKind::Label: {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        const QSize wanted = label->sizeHint();
        rect.translate(0, extraHeight);
        extraWidth = std::max(extraWidth, wanted.width() - rect.width());
        const int taller = std::max(0, wanted.height() - rect.height());
        rect.setHeight(rect.height() + taller);
        extraHeight += taller;
        placed.push_back({label, rect, true});
        break;
      }
      case ControlKind::DefaultPushButton: {
        auto* ok = new QPushButton(text, this);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        rect.translate(0, extraHeight);
        placed.push_back({ok, rect, false});
        break;
      }
      default:
        break;
    }
  }
  // Labels widen to the widest text; the button keeps its distance to the right edge.
  for (Placed& control : placed) {
    if (control.isLabel)
      control.rect.setWidth(control.rect.width() + extraWidth);
    else
      control.rect.translate(extraWidth, 0);
    control.widget->setGeometry(control.rect);
  }
  setFixedSize(templateSize + QSize(extraWidth, extraHeight));
}

}  // namespace halvane
