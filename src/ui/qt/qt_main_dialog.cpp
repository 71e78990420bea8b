/*
 * Builds the updater's main window from a dialog template, with control sizes mapped from dialog
 * units to pixels through the font. Each control is recorded with its anchors and its rect at the
 * minimum window size; on resize, LayOutControls moves and stretches every control by how far the
 * window exceeds that minimum, and ApplyDpiLayoutFor replaces the link buttons' rects and pictures
 * for the screen density. The rest of the program drives the window through setters and questions
 * such as SetNoteText and AskYesNo. User actions leave as signals, and when a runner is set, it
 * answers in place of the modal file dialog or message box.
 */
#include "ui/qt/qt_main_dialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include <algorithm>
#include <climits>

#include "base/trace.h"
#include "ui/link_targets.h"
#include "ui/qt/dialog_template.h"
#include "ui/qt/font_base_units.h"
#include "ui/qt/png_resources.h"
#include "ui/qt/qt_about_dlg.h"
#include "ui/qt/qt_color_list_box.h"
#include "ui/qt/qt_image_link_button.h"
#include "ui/qt/qt_log_line_model.h"
#include "ui/tab_order.h"

namespace halvane {
namespace {

// A push button that marks the keyboard focus itself. Some styles (Fusion among them) draw the
// focus of a button as the same frame that marks the default button: Update, the default
// wherever the focus is, would look the same with and without it.
class FocusFramedButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  // The style's own painting comes first, and the focus frame is drawn over it. This happens only
  // while the button has focus and the window has seen focus move by keyboard.
  void paintEvent(QPaintEvent* event) override {
    QPushButton::paintEvent(event);
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
      return;
    QStyleOptionButton button;
    initStyleOption(&button);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &button, this);
    focus.backgroundColor = palette().color(QPalette::Button);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
};

QString ToQString(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// QProgressBar takes ints, so larger values are pinned: 3 000 000 000 becomes INT_MAX (2 147 483
// 647).
int ToProgressValue(uint32_t value) {
  return static_cast<int>(std::min<uint32_t>(value, INT_MAX));
}

// The entry of the window's title-bar menu that leads to the About box. On Linux the window
// manager owns that menu, so the entry is offered in the dialog's context menu and on F1.
constexpr char kAboutMenuText[] = "About(&A)...";

}  // namespace

// The order of steps matters. The font is set before sizing, because the template's units are
// derived from it. The minimum size is taken before CreateControls, so each control's template
// rect is its place at that size. ApplyDpiLayout comes last, because it needs the link buttons and
// the anchored list.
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
  // The template's size is the smallest that shows every control; larger, the log and the
  // path field take the room.
  minimumClientSize_ = size();
  setMinimumSize(minimumClientSize_);

  CreateControls();

  // Adding the action to the dialog is what makes F1 work anywhere in this window.
  aboutAction_ = new QAction(QString::fromUtf8(kAboutMenuText), this);
  aboutAction_->setShortcut(QKeySequence(Qt::Key_F1));
  aboutAction_->setShortcutContext(Qt::WindowShortcut);
  connect(aboutAction_, &QAction::triggered, this, &QtMainDialog::ShowAboutBox);
  addAction(aboutAction_);

  // These two actions are not added to any widget. They appear only in the log's menu, which sets
  // whether they are enabled each time it opens.
  copyLogAction_ = new QAction(QStringLiteral("Copy log"), this);
  connect(copyLogAction_, &QAction::triggered, this, &QtMainDialog::copyLogRequested);
  saveLogAction_ = new QAction(QStringLiteral("Save log\u2026"), this);
  connect(saveLogAction_, &QAction::triggered, this, &QtMainDialog::saveLogRequested);

  deviceReturnTimer_ = new QTimer(this);
  deviceReturnTimer_->setSingleShot(true);
  // A coarse timer may fire early by a twentieth of its interval: half a second of ten.
  deviceReturnTimer_->setTimerType(Qt::PreciseTimer);
  connect(deviceReturnTimer_, &QTimer::timeout, this, &QtMainDialog::deviceReturnTimerFired);

  ApplyDpiLayout();
}

QtMainDialog::~QtMainDialog() = default;

// Creates one widget per template control, by kind. LinkButton controls are matched to LinkTargets
// in template order through linkIndex, and .at throws if the template holds more link buttons than
// there are targets or slots.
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
        auto* button = new FocusFramedButton(text, this);
        // Enter belongs to Update wherever the focus is; no button may take it over.
        button->setAutoDefault(false);
        button->setDefault(control.kind == ControlKind::DefaultPushButton);
        widget = button;
        break;
      }
      case ControlKind::ListBox:
        logList_ = new QtColorListBox(this);
        logList_->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(logList_, &QWidget::customContextMenuRequested, this, &QtMainDialog::ShowLogMenu);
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
        // The percentage, so that where a long update stands can be read at a glance.
        progress_->setTextVisible(true);
        progress_->setFormat(QStringLiteral("%p%"));
        progress_->setAlignment(Qt::AlignCenter);
        progress_->setRange(0, 100);
        progress_->setValue(0);
        widget = progress_;
        break;
      case ControlKind::LinkButton: {
        const LinkTarget& target = targets.at(linkIndex);
        auto* link = new QtImageLinkButton(this);
        link->setText(text);
        link->setAccessibleName(text);
        link->setToolTip(ToQString(target.toolTip));
        link->SetUrl(QUrl(ToQString(target.url)));
        // The button is kept per target so ApplyDpiLayoutFor can find it by the same index.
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
      // Icon controls get no widget: the check below skips them, so they are neither anchored nor
      // looked up by id.
      case ControlKind::Icon:
        break;
    }
    if (widget == nullptr)
      continue;
    widget->setGeometry(rect);
    anchored_.push_back({widget, PixelRect{rect.x(), rect.y(), rect.width(), rect.height()},
                         MainDialogAnchors(control.id)});
    // IDC_STATIC is shared by several labels, so storing it would only keep whichever came last.
    if (control.id != IDC_STATIC)
      controls_[control.id] = widget;
  }
  // Chains the tab order in MainDialogTabOrder's sequence. An id without a widget is skipped, and
  // the chain goes on from the last widget that exists.
  for (const int id : MainDialogTabOrder()) {
    QWidget* widget = Control(id);
    if (widget == nullptr)
      continue;
    if (previousTabStop != nullptr)
      setTabOrder(previousTabStop, widget);
    previousTabStop = widget;
  }

  // qobject_cast yields null if the note control is missing or is not a label, and SetNoteText
  // checks for that.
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
  connect(deviceList_, &QComboBox::currentIndexChanged, this, &QtMainDialog::UpdateDeviceToolTip);

  // Filtering the dialog and each descendant that exists now lets eventFilter see a key press
  // before the widget that has focus handles it.
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>())
    child->installEventFilter(this);
}

// Replaces a widget's rect at minimum size. It is used for the link buttons, whose places come
// from the DPI layout rather than the template.
void QtMainDialog::SetAtMinimum(QWidget* widget, const QRect& rect) {
  for (AnchoredControl& control : anchored_) {
    if (control.widget == widget)
      control.atMinimum = PixelRect{rect.x(), rect.y(), rect.width(), rect.height()};
  }
}

// The excess over the minimum size is handed to each control's anchors: a window 40 pixels wider
// than its minimum gives extraWidth 40 to every control. A window at or above its minimum never
// gives a negative excess, because setMinimumSize holds it there.
void QtMainDialog::LayOutControls() {
  const int extraWidth = width() - minimumClientSize_.width();
  const int extraHeight = height() - minimumClientSize_.height();
  for (const AnchoredControl& control : anchored_) {
    control.widget->setGeometry(
        ToQRect(AnchorRect(control.atMinimum, control.anchors, extraWidth, extraHeight)));
  }
}

void QtMainDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayOutControls();
  // A wider device list may show the whole name now, or no longer.
  UpdateDeviceToolTip();
}

QWidget* QtMainDialog::Control(int controlId) const {
  const auto it = controls_.find(controlId);
  return it == controls_.end() ? nullptr : it->second;
}

void QtMainDialog::ApplyDpiLayout() {
  ApplyDpiLayoutFor(logicalDpiY());
}

// Maps each link button's template rect to pixels, and a missing template control leaves its rect
// zero. ComputeLinkLayout then places and scales the buttons for dpi, the controls are laid out
// again, and each picture is reloaded and resampled by layout.scale.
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
    SetAtMinimum(linkButtons_[i], ToQRect(layout.rects[i]));
  LayOutControls();

  for (size_t i = 0; i < kLinkButtonCount; ++i) {
    QtImageLinkButton& button = *linkButtons_[i];
    std::optional<QImage> bitmap;
    if (std::optional<QImage> png = LoadPngResource(targets[i].pngResource))
      bitmap = RenderToBitmap(*png, QColor(255, 255, 255, 0));
    // Without its picture the button shows its caption, so it can still be found and used.
    button.SetImage(bitmap.value_or(QImage()));
    // SetImage resets the scale to 1, so this call must follow it.
    button.SetImageScale(layout.scale);
  }
}

void QtMainDialog::ShowAboutBox() {
  QtAboutDlg about(this);
  about.exec();
}

void QtMainDialog::SetControlEnabled(int controlId, bool enabled) {
  if (QWidget* widget = Control(controlId))
    widget->setEnabled(enabled);
}

bool QtMainDialog::IsControlEnabled(int controlId) const {
  const QWidget* widget = Control(controlId);
  // isEnabledTo(this) reports the control's own state and that of its parents up to this dialog,
  // whatever the dialog's own state. It takes a non-const pointer, hence the cast.
  return widget != nullptr && widget->isEnabledTo(const_cast<QtMainDialog*>(this));
}

void QtMainDialog::SetNoteText(const std::string& text) {
  if (note_ != nullptr)
    note_->setText(ToQString(text));
}

std::string QtMainDialog::GetPathText() const {
  // toStdString yields UTF-8.
  return path_->text().toStdString();
}

void QtMainDialog::SetPathText(const std::string& text) {
  path_->setText(ToQString(text));
}

// The items are kept beside the combo box because UpdateDeviceToolTip needs each item's text and
// tooltip. A selection outside the list, such as -1 or the item count, leaves no current item.
void QtMainDialog::SetDeviceItems(const std::vector<DeviceItemText>& items, int selected) {
  deviceItems_ = items;
  {
    // Filling the list is not a choice of the user's: it must not look like one.
    const QSignalBlocker blocker(deviceList_);
    deviceList_->clear();
    for (const DeviceItemText& item : items) {
      deviceList_->addItem(ToQString(item.text));
      deviceList_->setItemData(deviceList_->count() - 1, ToQString(item.tooltip), Qt::ToolTipRole);
    }
    deviceList_->setCurrentIndex(selected >= 0 && selected < deviceList_->count() ? selected : -1);
  }
  // The closed box is as narrow as the template makes it; its drop-down shows every name whole.
  QAbstractItemView* popup = deviceList_->view();
  // The popup is made wide enough for the widest name plus its frames, and for a scroll bar when
  // the list has more items than it shows at once, such as 12 items with 10 visible.
  int popupWidth = popup->sizeHintForColumn(0) + 2 * popup->frameWidth();
  if (deviceList_->count() > deviceList_->maxVisibleItems())
    popupWidth += popup->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, popup);
  popup->setMinimumWidth(std::max(0, popupWidth));
  // Signals were blocked while filling, so currentIndexChanged did not reach this; it is called
  // here by hand.
  UpdateDeviceToolTip();
}

// The closed box gets a tooltip only when the current name is wider than the style's edit field.
// The tip is the name, then on a new line the item's own tooltip if it has one. With no current
// item, any tooltip is cleared.
void QtMainDialog::UpdateDeviceToolTip() {
  const int index = deviceList_->currentIndex();
  if (index < 0 || static_cast<size_t>(index) >= deviceItems_.size()) {
    deviceList_->setToolTip({});
    return;
  }
  const DeviceItemText& item = deviceItems_[static_cast<size_t>(index)];
  QStyleOptionComboBox option;
  option.initFrom(deviceList_);
  option.editable = false;
  option.subControls = QStyle::SC_All;
  option.currentText = ToQString(item.text);
  const QRect field = deviceList_->style()->subControlRect(
      QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, deviceList_);
  if (deviceList_->fontMetrics().horizontalAdvance(option.currentText) <= field.width()) {
    deviceList_->setToolTip({});
    return;
  }
  QString tip = option.currentText;
  if (!item.tooltip.empty())
    tip += QLatin1Char('\n') + ToQString(item.tooltip);
  deviceList_->setToolTip(tip);
}

void QtMainDialog::SetProgressRange(uint32_t high) {
  // The stored high pins positions in SetProgressPosition. A high of 0 becomes a range of 0..1
  // with the value at 0, so the bar shows as empty.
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

// The selection's ranges may overlap or come in any order. Sorting and removing duplicates turns
// ranges 5–7 and 2–3 into rows 2, 3, 5, 6, 7.
std::vector<int> QtMainDialog::SelectedLogRows() const {
  std::vector<int> rows;
  if (const QItemSelectionModel* selection = logList_->selectionModel()) {
    for (const QItemSelectionRange& range : selection->selection()) {
      for (int row = range.top(); row <= range.bottom(); ++row)
        rows.push_back(row);
    }
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void QtMainDialog::SetClipboardText(const std::string& utf8) {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(ToQString(utf8));
}

namespace {

// Returns nothing when the dialog is cancelled or no file is chosen; otherwise it returns the
// first chosen file in UTF-8.
std::optional<std::string> RunFileDialog(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty())
    return std::nullopt;
  return files.front().toStdString();
}

// A filter named "Firmware" with pattern "*.bin" becomes "Firmware (*.bin)". A text already
// holding "(*.bin)" is kept as it is.
QStringList NameFilters(const std::vector<FileFilter>& filters) {
  QStringList nameFilters;
  for (const FileFilter& filter : filters) {
    const QString text = ToQString(filter.text);
    const QString pattern = ToQString(filter.pattern);
    // The dialog reads a filter's patterns from the parentheses of its text.
    nameFilters << (text.contains(QLatin1Char('(') + pattern + QLatin1Char(')'))
                        ? text
                        : text + QStringLiteral(" (") + pattern + QLatin1Char(')'));
  }
  return nameFilters;
}

void SetNameFilters(QFileDialog& dialog, const std::vector<FileFilter>& filters,
                    const std::string& defaultExtension) {
  const QStringList nameFilters = NameFilters(filters);
  dialog.setNameFilters(nameFilters);
  // The first filter is preselected, and the default suffix is added to a name typed without an
  // extension.
  if (!nameFilters.isEmpty())
    dialog.selectNameFilter(nameFilters.front());
  dialog.setDefaultSuffix(ToQString(defaultExtension));
}

}  // namespace

// When fileDialogRunner_ is set, it receives the request (save flag, filters, extension, no
// folder, suggested name) and no dialog is shown.
std::optional<std::string> QtMainDialog::AskSaveFileName(const std::vector<FileFilter>& filters,
                                                         const std::string& defaultExtension,
                                                         const std::string& suggestedName) {
  if (fileDialogRunner_)
    return fileDialogRunner_({true, filters, defaultExtension, {}, suggestedName});
  QFileDialog dialog(this);
  ConfigureSaveFileDialog(dialog, filters, defaultExtension, suggestedName);
  return RunFileDialog(dialog);
}

std::optional<std::string> QtMainDialog::AskOpenFileName(const std::vector<FileFilter>& filters,
                                                         const std::string& defaultExtension,
                                                         const std::string& initialFolder) {
  if (fileDialogRunner_)
    return fileDialogRunner_({false, filters, defaultExtension, initialFolder, {}});
  QFileDialog dialog(this);
  ConfigureOpenFileDialog(dialog, filters, defaultExtension, initialFolder);
  return RunFileDialog(dialog);
}

void QtMainDialog::ShowMessageBox(const std::string& text) {
  if (messageBoxRunner_) {
    messageBoxRunner_(text);
    return;
  }
  // The box takes this window as its parent only while the window is visible.
  QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), ToQString(text),
                  QMessageBox::Ok, isVisible() ? this : nullptr);
  box.exec();
}

DialogView::Answer QtMainDialog::AskYesNo(const std::string& text, Answer defaultAnswer) {
  if (yesNoRunner_)
    return yesNoRunner_(text, defaultAnswer);
  QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), ToQString(text),
                  QMessageBox::Yes | QMessageBox::No, isVisible() ? this : nullptr);
  // The default follows defaultAnswer, and Escape always answers No.
  box.setDefaultButton(defaultAnswer == Answer::Yes ? QMessageBox::Yes : QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

// The timer is single-shot, and starting it again replaces a pending timeout.
void QtMainDialog::StartDeviceReturnTimer(std::chrono::milliseconds delay) {
  deviceReturnTimer_->start(delay);
}

// closeQuery_, when set, can refuse: the dialog then stays open.
void QtMainDialog::reject() {
  if (closeQuery_ && !closeQuery_())
    return;
  QDialog::reject();
}

// Enter goes to Update before any button, line edit or dialog default can act on it. Ctrl+C on the
// log is taken over so that all of the selected rows are copied.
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
    // The list would copy only its current row, without the others the user selected.
    if (watched == logList_ && key->matches(QKeySequence::Copy)) {
      emit copyLogRowsRequested();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// A right click elsewhere in the dialog offers only About.
void QtMainDialog::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(aboutAction_);
  menu.exec(event->globalPos());
}

// Copy and Save are enabled again each time from the current line count, so an empty log greys
// them out.
void QtMainDialog::FillLogMenu(QMenu& menu) {
  const bool hasLines = logList_->Lines().LineCount() > 0;
  copyLogAction_->setEnabled(hasLines);
  saveLogAction_->setEnabled(hasLines);
  menu.addAction(copyLogAction_);
  menu.addAction(saveLogAction_);
  menu.addSeparator();
  menu.addAction(aboutAction_);
}

// The position comes from customContextMenuRequested and is relative to the list's viewport, hence
// the viewport's mapping.
void QtMainDialog::ShowLogMenu(const QPoint& viewportPos) {
  QMenu menu(this);
  FillLogMenu(menu);
  menu.exec(logList_->viewport()->mapToGlobal(viewportPos));
}

// The open dialog accepts only an existing file. An empty initialFolder leaves the dialog's own
// starting folder.
void ConfigureOpenFileDialog(QFileDialog& dialog, const std::vector<FileFilter>& filters,
                             const std::string& defaultExtension,
                             const std::string& initialFolder) {
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  SetNameFilters(dialog, filters, defaultExtension);
  if (!initialFolder.empty())
    dialog.setDirectory(ToQString(initialFolder));
}

void ConfigureSaveFileDialog(QFileDialog& dialog, const std::vector<FileFilter>& filters,
                             const std::string& defaultExtension,
                             const std::string& suggestedName) {
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // The dialog asks before overwriting an existing file.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  SetNameFilters(dialog, filters, defaultExtension);
  dialog.selectFile(ToQString(suggestedName));
}

}  // namespace halvane
