#pragma once

#include <QColor>
#include <QDialog>
#include <QIcon>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/control_anchors.h"
#include "ui/dialog_view.h"
#include "ui/link_layout.h"

class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTimer;

namespace halvane {

class QtColorListBox;
class QtImageLinkButton;

// The main window: the controls of the updater's dialog, placed as its template places them,
// and the DialogView the dialog's logic drives. It holds no behaviour of its own beyond the
// window's: user actions leave as signals, which the application connects to the logic.
class QtMainDialog final : public QDialog, public DialogView {
  Q_OBJECT

 public:
  // What the view asks a file dialog for.
  struct FileDialogRequest {
    bool save = false;  // the save dialog, else the open dialog
    std::vector<FileFilter> filters;
    std::string defaultExtension;
    std::string initialFolder;  // open: the folder to start in ("" for the default)
    std::string suggestedName;  // save: the name offered
  };
  using FileDialogRunner =
      std::function<std::optional<std::string>(const FileDialogRequest& request)>;
  using MessageBoxRunner = std::function<void(const std::string& text)>;
  using YesNoRunner = std::function<Answer(const std::string& text, Answer defaultAnswer)>;
  // Whether the window may close now (the close box and Escape ask it).
  using CloseQuery = std::function<bool()>;

  explicit QtMainDialog(QWidget* parent = nullptr);
  ~QtMainDialog() override;

  // Sizes and places the link buttons for the window's DPI and gives them their pictures.
  void ApplyDpiLayout();
  void ApplyDpiLayoutFor(int dpi);

  // Replace the modal file and message dialogs (tests answer them without a user).
  void SetFileDialogRunner(FileDialogRunner runner) { fileDialogRunner_ = std::move(runner); }
  void SetMessageBoxRunner(MessageBoxRunner runner) { messageBoxRunner_ = std::move(runner); }
  void SetYesNoRunner(YesNoRunner runner) { yesNoRunner_ = std::move(runner); }
  void SetCloseQuery(CloseQuery query) { closeQuery_ = std::move(query); }

  [[nodiscard]] QWidget* Control(int controlId) const;
  [[nodiscard]] QtColorListBox& LogList() const { return *logList_; }
  [[nodiscard]] QtImageLinkButton& LinkButton(size_t index) const { return *linkButtons_[index]; }
  [[nodiscard]] QAction& AboutAction() const { return *aboutAction_; }
  [[nodiscard]] QAction& CopyLogAction() const { return *copyLogAction_; }
  [[nodiscard]] QAction& SaveLogAction() const { return *saveLogAction_; }
  // The log list's context menu, filled (tests look at it without a user to close it).
  void FillLogMenu(QMenu& menu);
  [[nodiscard]] QColor noteTextColor() const { return noteTextColor_; }

  // Opens the About box modally.
  void ShowAboutBox();

  // DialogView.
  void SetControlEnabled(int controlId, bool enabled) override;
  [[nodiscard]] bool IsControlEnabled(int controlId) const override;
  void SetNoteText(const std::string& text) override;
  [[nodiscard]] std::string GetPathText() const override;
  void SetPathText(const std::string& text) override;
  void SetDeviceItems(const std::vector<DeviceItemText>& items, int selected) override;
  void SetProgressRange(uint32_t high) override;
  void SetProgressPosition(uint32_t position) override;
  void AppendLogRow(const std::string& text, uint32_t colour) override;
  [[nodiscard]] std::vector<int> SelectedLogRows() const override;
  void SetClipboardText(const std::string& utf8) override;
  [[nodiscard]] std::optional<std::string> AskOpenFileName(
      const std::vector<FileFilter>& filters, const std::string& defaultExtension,
      const std::string& initialFolder) override;
  [[nodiscard]] std::optional<std::string> AskSaveFileName(
      const std::vector<FileFilter>& filters, const std::string& defaultExtension,
      const std::string& suggestedName) override;
  void ShowMessageBox(const std::string& text) override;
  [[nodiscard]] Answer AskYesNo(const std::string& text, Answer defaultAnswer) override;
  void StartDeviceReturnTimer(std::chrono::milliseconds delay) override;

  // The close box and Escape both end here.
  void reject() override;

 signals:
  void updateRequested();  // the Update button, or Enter on any control
  void browseRequested();
  void getVersionRequested();
  void deviceActivated(int index);  // the user picked an item of the device list
  void copyLogRequested();          // "Copy log": every line
  void copyLogRowsRequested();      // Ctrl+C in the log: the selected lines
  void saveLogRequested();
  void deviceReturnTimerFired();  // the timer of StartDeviceReturnTimer

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A control and where it sits when the window has its smallest size, the template's.
  struct AnchoredControl {
    QWidget* widget;
    PixelRect atMinimum;
    ControlAnchors anchors;
  };

  void CreateControls();
  void SetAtMinimum(QWidget* widget, const QRect& rect);
  // Places every control for the window's present size.
  void LayOutControls();
  void ShowLogMenu(const QPoint& viewportPos);
  // The closed device list shows the tooltip where the chosen name does not fit.
  void UpdateDeviceToolTip();

  QIcon m_hIcon;
  QColor noteTextColor_{10, 120, 230};
  std::map<int, QWidget*> controls_;
  QLineEdit* path_ = nullptr;
  QPushButton* update_ = nullptr;
  QtColorListBox* logList_ = nullptr;
  QLabel* note_ = nullptr;
  QPushButton* browse_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* getVersion_ = nullptr;
  std::array<QtImageLinkButton*, kLinkButtonCount> linkButtons_{};
  QComboBox* deviceList_ = nullptr;
  QAction* aboutAction_ = nullptr;
  QAction* copyLogAction_ = nullptr;
  QAction* saveLogAction_ = nullptr;
  QSize minimumClientSize_;
  std::vector<AnchoredControl> anchored_;
  std::vector<DeviceItemText> deviceItems_;
  // The progress bar's range as the logic set it (a zero range is shown as an empty bar).
  uint32_t progressHigh_ = 100;
  FileDialogRunner fileDialogRunner_;
  MessageBoxRunner messageBoxRunner_;
  YesNoRunner yesNoRunner_;
  CloseQuery closeQuery_;
  QTimer* deviceReturnTimer_ = nullptr;
};

// Sets `dialog` up as the firmware file chooser: the filters in order with the first one
// chosen, `defaultExtension` added to a typed name that has none, existing files only, opened
// in `initialFolder` unless that is empty.
void ConfigureOpenFileDialog(QFileDialog& dialog, const std::vector<FileFilter>& filters,
                             const std::string& defaultExtension,
                             const std::string& initialFolder = {});
// Sets `dialog` up to save a file: the filters in order with the first one chosen,
// `defaultExtension` added to a typed name that has none, `suggestedName` offered, and a
// question before an existing file is replaced.
void ConfigureSaveFileDialog(QFileDialog& dialog, const std::vector<FileFilter>& filters,
                             const std::string& defaultExtension, const std::string& suggestedName);

}  // namespace halvane
