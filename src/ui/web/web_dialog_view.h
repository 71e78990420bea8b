#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialog_view.h"

namespace halvane {

// The page's DOM as the dialog's view. Every DialogView call comes on the dialog's UI thread (a
// thread of the module, not the browser's main thread) and is carried out by the page's script
// (`HalvanePage` in app.js) on the main thread. The page's file picker and its questions are
// asynchronous: the UI thread waits for their answer, which the page gives through Answer.
class WebDialogView final : public DialogView {
 public:
  // The page's answer to the question it was showing: `accepted` false for Cancel, No or a
  // picker closed without a file; `text` the picked file's name.
  void GiveAnswer(bool accepted, std::string text);
  // The log rows the user has selected, before a copy of them.
  void SetSelectedLogRows(std::vector<int> rows);
  // The file AskSaveFileName gave out since the last call, if any: the page offers it as a
  // download once the log is in it.
  [[nodiscard]] std::optional<std::string> TakeSavedFile();
  // True once the device-return timer asked for has come due (then it is over): the page's
  // loop, which runs at least every 25 ms, calls the controller's OnDeviceReturnTimer.
  [[nodiscard]] bool TakeDueDeviceReturnTimer();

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

 private:
  // Blocks until the page answers the question it has just been asked to show.
  std::optional<std::string> WaitForAnswer();
  void ClearAnswer();

  std::map<int, bool> enabled_;
  std::string path_;
  std::vector<int> selectedRows_;
  std::optional<std::string> savedFile_;
  std::optional<std::chrono::steady_clock::time_point> deviceReturnDue_;

  std::mutex mutex_;
  std::condition_variable answered_;
  bool hasAnswer_ = false;
  bool accepted_ = false;
  std::string answerText_;
};

}  // namespace halvane
