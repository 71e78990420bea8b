/*
 * Builds the About box from the About template. The caption, font point size and client size come
 * from the template. Each control's dialog-unit rectangle is turned into pixels with the base
 * units of the dialog's own font, so the font has to be set before any size is computed. Icons,
 * labels and the default button become widgets, and any other control kind is skipped.
 */
#include "ui/qt/about_dlg.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "base/project_version.h"
#include "ui/qt/dialog_template.h"
#include "ui/qt/font_base_units.h"
#include "ui/qt/png_resources.h"

namespace halvane {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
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
  // BaseUnitsOf reads font() on the next line, so it has to be set here first; every rectangle
  // below depends on it.
  setFont(DialogFont(dialog.pointSize));
  const DialogBaseUnits units = BaseUnitsOf(font());
  // The client area is mapped like the controls, then fixed so the window cannot stretch the
  // template's layout.
  setFixedSize(ToQRect(MapDialogRect({0, 0, dialog.width, dialog.height}, units)).size());

  for (const ControlTemplate& control : dialog.controls) {
    const QRect rect = ToQRect(MapDialogRect(control.rect, units));
    const QString text =
        QString::fromUtf8(control.text.data(), static_cast<qsizetype>(control.text.size()));
    switch (control.kind) {
      case ControlKind::Icon: {
        // Parented to the dialog, so Qt deletes it with the dialog.
        auto* icon = new QLabel(this);
        // A static icon shows the icon at its own size, whatever the template's box says.
        const int side = 32;
        // With the aspect ratio kept, a non-square image comes out smaller than 32 along one side.
        icon->setPixmap(QPixmap::fromImage(
            LoadAppIconImage().scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        icon->setGeometry(QRect(rect.topLeft(), QSize(side, side)));
        break;
      }
      case ControlKind::Label: {
        auto* label = new QLabel(text, this);
        // Plain text, so template text is never read as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(rect);
        break;
      }
      case ControlKind::DefaultPushButton: {
        auto* ok = new QPushButton(text, this);
        ok->setDefault(true);
        ok->setGeometry(rect);
        // accept() closes the modal dialog with the Accepted result.
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace halvane
