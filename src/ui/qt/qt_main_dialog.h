#pragma once

#include <QColor>
#include <QDialog>
#include <QIcon>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialog_view.h"
#include "ui/link_layout.h"

class QAction;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace halvane {

class CColorListBox;
class CImageLinkCtrl;

// The main window: the controls of the updater's dialog, placed as its template places them,
// and the DialogView the dialog's logic drives. It holds no behaviour of its own beyond the
// window's: user actions leave as signals, which the application connects to the logic.
class QtMainDialog final : public QDialog, public DialogView {
  Q_OBJECT

 public:
  using FileDialogRunner = std::function<std::optional<std::string>(
      const std::vector<FileFilter>& filters, const std::string& defaultExtension)>;
  using MessageBoxRunner = std::function<void(const std::string& text)>;

  explicit QtMainDialog(QWidget* parent = nullptr);
  ~QtMainDialog() override;

  // Sizes and places the link buttons for the window's DPI and gives them their pictures.
  void ApplyDpiLayout();
  void ApplyDpiLayoutFor(int dpi);

  // Replace the modal file and message dialogs (tests answer them without a user).
  void SetFileDialogRunner(FileDialogRunner runner) { fileDialogRunner_ = std::move(runner); }
  void SetMessageBoxRunner(MessageBoxRunner runner) { messageBoxRunner_ = std::move(runner); }

  [[nodiscard]] QWidget* Control(int controlId) const;
  [[nodiscard]] CColorListBox& LogList() const { return *logList_; }
  [[nodiscard]] CImageLinkCtrl& LinkButton(size_t index) const { return *linkButtons_[index]; }
  [[nodiscard]] QAction& AboutAction() const { return *aboutAction_; }
  [[nodiscard]] QColor noteTextColor() const { return noteTextColor_; }

  // Opens the About box modally.
  void ShowAboutBox();

  // DialogView.
  void SetControlEnabled(int controlId, bool enabled) override;
  [[nodiscard]] bool IsControlEnabled(int controlId) const override;
  void SetNoteText(const std::string& text) override;
  [[nodiscard]] std::string GetPathText() const override;
  void SetPathText(const std::string& text) override;
  void SetDeviceItems(const std::vector<std::string>& texts, int selected) override;
  void SetProgressRange(uint32_t high) override;
  void SetProgressPosition(uint32_t position) override;
  void AppendLogRow(const std::string& text, uint32_t colour) override;
  [[nodiscard]] std::optional<std::string> AskOpenFileName(
      const std::vector<FileFilter>& filters, const std::string& defaultExtension) override;
  void ShowMessageBox(const std::string& text) override;

 signals:
  void updateRequested();  // the Update button, or Enter on any control
  void browseRequested();
  void getVersionRequested();
  void deviceActivated(int index);  // the user picked an item of the device list

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void CreateControls();

  QIcon m_hIcon;
  QColor noteTextColor_{10, 120, 230};
  std::map<int, QWidget*> controls_;
  QLineEdit* path_ = nullptr;
  QPushButton* update_ = nullptr;
  CColorListBox* logList_ = nullptr;
  QLabel* note_ = nullptr;
  QPushButton* browse_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* getVersion_ = nullptr;
  std::array<CImageLinkCtrl*, kLinkButtonCount> linkButtons_{};
  QComboBox* deviceList_ = nullptr;
  QAction* aboutAction_ = nullptr;
  // The progress bar's range as the logic set it (a zero range is shown as an empty bar).
  uint32_t progressHigh_ = 100;
  FileDialogRunner fileDialogRunner_;
  MessageBoxRunner messageBoxRunner_;
};

// Sets `dialog` up as the firmware file chooser: the filters in order with the first one
// chosen, `defaultExtension` added to a typed name that has none, existing files only.
void ConfigureOpenFileDialog(QFileDialog& dialog, const std::vector<FileFilter>& filters,
                             const std::string& defaultExtension);

}  // namespace halvane
