#include "ui/qt/qt_main_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <climits>

#include "base/trace.h"
#include "ui/link_targets.h"
#include "ui/qt/about_dlg.h"
#include "ui/qt/color_list_box.h"
#include "ui/qt/dialog_template.h"
#include "ui/qt/font_base_units.h"
#include "ui/qt/image_link_ctrl.h"
#include "ui/qt/png_resources.h"

namespace halvane {
namespace {

QString ToQString(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

int ToProgressValue(uint32_t value) {
  return static_cast<int>(std::min<uint32_t>(value, INT_MAX));
}

// The entry of the window's title-bar menu that leads to the About box. On Linux the window
// manager owns that menu, so the entry is offered in the dialog's context menu and on F1.
constexpr char kAboutMenuText[] = "About(&A)...";

}  // namespace

QtMainDialog::QtMainDialog(QWidget* parent) : QDialog(parent) {
  InitUpdaterResources();
  const DialogTemplate& dialog = MainDialogTemplate();
  setWindowTitle(ToQString(dialog.caption));
  // A sizing border and a close box, but no minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(DialogFont(dialog.pointSize));
  m_hIcon = QIcon(QPixmap::fromImage(LoadAppIconImage()));
  setWindowIcon(m_hIcon);
  resize(ToQRect(MapDialogRect({0, 0, dialog.width, dialog.height}, BaseUnitsOf(font()))).size());

  CreateControls();

  aboutAction_ = new QAction(QString::fromUtf8(kAboutMenuText), this);
  aboutAction_->setShortcut(QKeySequence(Qt::Key_F1));
  aboutAction_->setShortcutContext(Qt::WindowShortcut);
  connect(aboutAction_, &QAction::triggered, this, &QtMainDialog::ShowAboutBox);
  addAction(aboutAction_);

  ApplyDpiLayout();
}

QtMainDialog::~QtMainDialog() = default;

void QtMainDialog::CreateControls() {
  const DialogTemplate& dialog = MainDialogTemplate();
  const DialogBaseUnits units = BaseUnitsOf(font());
  const auto& targets = LinkTargets();
  size_t linkIndex = 0;
  QWidget* previousTabStop = nullptr;

  for (const ControlTemplate& control : dialog.controls) {
    QRect rect = ToQRect(MapDialogRect(control.rect, units));
    const QString text = ToQString(control.text);
    QWidget* widget = nullptr;
    switch (control.kind) {
      case ControlKind::Edit:
        path_ = new QLineEdit(text, this);
        widget = path_;
        break;
      case ControlKind::DefaultPushButton:
      case ControlKind::PushButton: {
        auto* button = new QPushButton(text, this);
        // Enter belongs to Update wherever the focus is; no button may take it over.
        button->setAutoDefault(false);
        button->setDefault(control.kind == ControlKind::DefaultPushButton);
        widget = button;
        break;
      }
      case ControlKind::ListBox:
        logList_ = new CColorListBox(this);
        widget = logList_;
        break;
      case ControlKind::Label:
      case ControlKind::NoteLabel: {
        auto* label = new QLabel(text, this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(
            Qt::AlignLeft |
            (control.kind == ControlKind::NoteLabel ? Qt::AlignVCenter : Qt::AlignTop));
        widget = label;
        break;
      }
      case ControlKind::ProgressBar:
        progress_ = new QProgressBar(this);
        progress_->setTextVisible(false);
        progress_->setRange(0, 100);
        progress_->setValue(0);
        widget = progress_;
        break;
      case ControlKind::LinkButton: {
        const LinkTarget& target = targets.at(linkIndex);
        auto* link = new CImageLinkCtrl(this);
        link->setText(text);
        link->setAccessibleName(text);
        link->setToolTip(ToQString(target.toolTip));
        link->SetUrl(QUrl(ToQString(target.url)));
        linkButtons_.at(linkIndex++) = link;
        widget = link;
        break;
      }
      case ControlKind::ComboBox:
        deviceList_ = new QComboBox(this);
        // The template's height is that of the open list; closed, the box is as high as the
        // path edit beside it.
        if (const ControlTemplate* edit = FindControl(dialog, IDC_FIRMWARE_PATH))
          rect.setHeight(ToQRect(MapDialogRect(edit->rect, units)).height());
        widget = deviceList_;
        break;
      case ControlKind::Icon:
        break;
    }
    if (widget == nullptr)
      continue;
    widget->setGeometry(rect);
    if (control.id != IDC_STATIC)
      controls_[control.id] = widget;
    if (widget->focusPolicy() & Qt::TabFocus) {
      if (previousTabStop != nullptr)
        setTabOrder(previousTabStop, widget);
      previousTabStop = widget;
    }
  }

  note_ = qobject_cast<QLabel*>(Control(IDC_NOTE));
  if (note_ != nullptr) {
    QPalette palette = note_->palette();
    palette.setColor(QPalette::WindowText, noteTextColor_);
    note_->setPalette(palette);
  }
  update_ = qobject_cast<QPushButton*>(Control(IDC_UPDATE));
  browse_ = qobject_cast<QPushButton*>(Control(IDC_BROWSE));
  getVersion_ = qobject_cast<QPushButton*>(Control(IDC_GET_VERSION));

  connect(update_, &QPushButton::clicked, this, &QtMainDialog::updateRequested);
  connect(browse_, &QPushButton::clicked, this, &QtMainDialog::browseRequested);
  connect(getVersion_, &QPushButton::clicked, this, &QtMainDialog::getVersionRequested);
  connect(deviceList_, &QComboBox::activated, this, &QtMainDialog::deviceActivated);

  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>())
    child->installEventFilter(this);
}

QWidget* QtMainDialog::Control(int controlId) const {
  const auto it = controls_.find(controlId);
  return it == controls_.end() ? nullptr : it->second;
}

void QtMainDialog::ApplyDpiLayout() {
  ApplyDpiLayoutFor(logicalDpiY());
}

void QtMainDialog::ApplyDpiLayoutFor(int dpi) {
  const DialogTemplate& dialog = MainDialogTemplate();
  const DialogBaseUnits units = BaseUnitsOf(font());
  const auto& targets = LinkTargets();

  std::array<PixelRect, kLinkButtonCount> templateRects{};
  for (size_t i = 0; i < kLinkButtonCount; ++i) {
    if (const ControlTemplate* control = FindControl(dialog, targets[i].controlId))
      templateRects[i] = MapDialogRect(control->rect, units);
  }
  const LinkButtonLayout layout = ComputeLinkLayout(dpi, templateRects);
  Trace("iDpi: %d, scale: %f\n", layout.dpi, layout.scale);
  for (size_t i = 0; i < kLinkButtonCount; ++i)
    linkButtons_[i]->setGeometry(ToQRect(layout.rects[i]));

  for (size_t i = 0; i < kLinkButtonCount; ++i) {
    CImageLinkCtrl& button = *linkButtons_[i];
    std::optional<QImage> bitmap;
    if (std::optional<QImage> png = LoadPngResource(targets[i].pngResource))
      bitmap = RenderToBitmap(*png, QColor(255, 255, 255, 0));
    // Without its picture the button shows its caption, so it can still be found and used.
    button.SetImage(bitmap.value_or(QImage()));
    button.SetImageScale(layout.scale);
  }
}

void QtMainDialog::ShowAboutBox() {
  CAboutDlg about(this);
  about.exec();
}

void QtMainDialog::SetControlEnabled(int controlId, bool enabled) {
  if (QWidget* widget = Control(controlId))
    widget->setEnabled(enabled);
}

bool QtMainDialog::IsControlEnabled(int controlId) const {
  const QWidget* widget = Control(controlId);
  return widget != nullptr && widget->isEnabledTo(const_cast<QtMainDialog*>(this));
}

void QtMainDialog::SetNoteText(const std::string& text) {
  if (note_ != nullptr)
    note_->setText(ToQString(text));
}

std::string QtMainDialog::GetPathText() const {
  return path_->text().toStdString();
}

void QtMainDialog::SetPathText(const std::string& text) {
  path_->setText(ToQString(text));
}

void QtMainDialog::SetDeviceItems(const std::vector<std::string>& texts, int selected) {
  // Filling the list is not a choice of the user's: it must not look like one.
  const QSignalBlocker blocker(deviceList_);
  deviceList_->clear();
  for (const std::string& text : texts)
    deviceList_->addItem(ToQString(text));
  deviceList_->setCurrentIndex(selected >= 0 && selected < deviceList_->count() ? selected : -1);
}

void QtMainDialog::SetProgressRange(uint32_t high) {
  progressHigh_ = high;
  // Qt shows a range of 0 .. 0 as a busy animation; an empty range means an empty bar here.
  progress_->setRange(0, high == 0 ? 1 : ToProgressValue(high));
}

void QtMainDialog::SetProgressPosition(uint32_t position) {
  // Qt ignores a value outside the range; a progress bar pins it to the range instead.
  progress_->setValue(ToProgressValue(std::min(position, progressHigh_)));
}

void QtMainDialog::AppendLogRow(const std::string& text, uint32_t colour) {
  logList_->AppendLine(text, colour);
}

std::optional<std::string> QtMainDialog::AskOpenFileName(const std::vector<FileFilter>& filters,
                                                         const std::string& defaultExtension) {
  if (fileDialogRunner_)
    return fileDialogRunner_(filters, defaultExtension);
  QFileDialog dialog(this);
  ConfigureOpenFileDialog(dialog, filters, defaultExtension);
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty())
    return std::nullopt;
  return files.front().toStdString();
}

void QtMainDialog::ShowMessageBox(const std::string& text) {
  if (messageBoxRunner_) {
    messageBoxRunner_(text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), ToQString(text),
                  QMessageBox::Ok, isVisible() ? this : nullptr);
  box.exec();
}

bool QtMainDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Enter on any control of this window runs Update and goes no further, so it never
    // presses another button or closes the dialog. Popups (the device list when open) are
    // windows of their own and keep their Enter.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && widget != nullptr &&
        widget->window() == this) {
      emit updateRequested();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void QtMainDialog::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(aboutAction_);
  menu.exec(event->globalPos());
}

void ConfigureOpenFileDialog(QFileDialog& dialog, const std::vector<FileFilter>& filters,
                             const std::string& defaultExtension) {
  QStringList nameFilters;
  for (const FileFilter& filter : filters) {
    const QString text = ToQString(filter.text);
    const QString pattern = ToQString(filter.pattern);
    // The dialog reads a filter's patterns from the parentheses of its text.
    nameFilters << (text.contains(QLatin1Char('(') + pattern + QLatin1Char(')'))
                        ? text
                        : text + QStringLiteral(" (") + pattern + QLatin1Char(')'));
  }
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(nameFilters);
  if (!nameFilters.isEmpty())
    dialog.selectNameFilter(nameFilters.front());
  dialog.setDefaultSuffix(ToQString(defaultExtension));
}

}  // namespace halvane
