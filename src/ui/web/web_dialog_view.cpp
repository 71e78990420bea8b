#include "ui/web/web_dialog_view.h"

#include <emscripten.h>
#include <emscripten/threading.h>

#include "base/json_string.h"

namespace halvane {

namespace {

// The folder the page's files live in: the picked firmware (by its bare name, the working
// directory) and the log offered for download.
constexpr const char* kDownloadFolder = "/downloads/";

}  // namespace

void WebDialogView::GiveAnswer(bool accepted, std::string text) {
  {
    std::lock_guard lock(mutex_);
    hasAnswer_ = true;
    accepted_ = accepted;
    answerText_ = std::move(text);
  }
  answered_.notify_all();
}

void WebDialogView::ClearAnswer() {
  std::lock_guard lock(mutex_);
  hasAnswer_ = false;
}

std::optional<std::string> WebDialogView::WaitForAnswer() {
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [this] { return hasAnswer_; });
  hasAnswer_ = false;
  if (!accepted_)
    return std::nullopt;
  return answerText_;
}

void WebDialogView::SetSelectedLogRows(std::vector<int> rows) {
  selectedRows_ = std::move(rows);
}

std::optional<std::string> WebDialogView::TakeSavedFile() {
  return std::exchange(savedFile_, std::nullopt);
}

void WebDialogView::StartDeviceReturnTimer(std::chrono::milliseconds delay) {
  deviceReturnDue_ = std::chrono::steady_clock::now() + delay;
}

bool WebDialogView::TakeDueDeviceReturnTimer() {
  if (!deviceReturnDue_ || std::chrono::steady_clock::now() < *deviceReturnDue_)
    return false;
  deviceReturnDue_.reset();
  return true;
}

void WebDialogView::SetControlEnabled(int controlId, bool enabled) {
  enabled_[controlId] = enabled;
  MAIN_THREAD_EM_ASM({ HalvanePage.setControlEnabled($0, $1); }, controlId, enabled);
}

bool WebDialogView::IsControlEnabled(int controlId) const {
  const auto it = enabled_.find(controlId);
  return it == enabled_.end() || it->second;
}

void WebDialogView::SetNoteText(const std::string& text) {
  MAIN_THREAD_EM_ASM({ HalvanePage.setNote(UTF8ToString($0)); }, text.c_str());
}

std::string WebDialogView::GetPathText() const {
  return path_;
}

void WebDialogView::SetPathText(const std::string& text) {
  path_ = text;
  MAIN_THREAD_EM_ASM({ HalvanePage.setPath(UTF8ToString($0)); }, text.c_str());
}

void WebDialogView::SetDeviceItems(const std::vector<DeviceItemText>& items, int selected) {
  std::string json = "[";
  for (const DeviceItemText& item : items) {
    if (json.size() > 1)
      json += ",";
    json += "[" + JsonString(item.text) + "," + JsonString(item.tooltip) + "]";
  }
  json += "]";
  MAIN_THREAD_EM_ASM({ HalvanePage.setDevices(JSON.parse(UTF8ToString($0)), $1); }, json.c_str(),
                     selected);
}

// Progress comes once per block: these two do not wait for the page (the main thread runs the
// calls in the order they were made).
void WebDialogView::SetProgressRange(uint32_t high) {
  MAIN_THREAD_ASYNC_EM_ASM({ HalvanePage.setProgressRange($0); }, static_cast<double>(high));
}

void WebDialogView::SetProgressPosition(uint32_t position) {
  MAIN_THREAD_ASYNC_EM_ASM({ HalvanePage.setProgressPosition($0); }, static_cast<double>(position));
}

void WebDialogView::AppendLogRow(const std::string& text, uint32_t colour) {
  MAIN_THREAD_EM_ASM({ HalvanePage.appendLog(UTF8ToString($0), $1); }, text.c_str(),
                     static_cast<double>(colour));
}

std::vector<int> WebDialogView::SelectedLogRows() const {
  return selectedRows_;
}

void WebDialogView::SetClipboardText(const std::string& utf8) {
  MAIN_THREAD_EM_ASM({ HalvanePage.setClipboard(UTF8ToString($0)); }, utf8.c_str());
}

// The page cannot open a folder or keep a path: the picked (or dropped) file is copied into the
// module's working directory under its name, and that name is the path.
std::optional<std::string> WebDialogView::AskOpenFileName(const std::vector<FileFilter>& filters,
                                                          const std::string& /*defaultExtension*/,
                                                          const std::string& /*initialFolder*/) {
  std::string accept;
  for (const FileFilter& filter : filters) {
    if (filter.pattern.rfind("*.", 0) == 0 && filter.pattern != "*.*")
      accept += (accept.empty() ? "" : ",") + filter.pattern.substr(1);
  }
  ClearAnswer();
  MAIN_THREAD_EM_ASM({ HalvanePage.askOpenFile(UTF8ToString($0)); }, accept.c_str());
  return WaitForAnswer();
}

// A page saves by offering a download, which the browser puts where its user says; the file is
// written here first and handed to the page afterwards (TakeSavedFile).
std::optional<std::string> WebDialogView::AskSaveFileName(
    const std::vector<FileFilter>& /*filters*/, const std::string& /*defaultExtension*/,
    const std::string& suggestedName) {
  savedFile_ = kDownloadFolder + suggestedName;
  return savedFile_;
}

void WebDialogView::ShowMessageBox(const std::string& text) {
  ClearAnswer();
  MAIN_THREAD_EM_ASM({ HalvanePage.showMessage(UTF8ToString($0), false, false); }, text.c_str());
  (void)WaitForAnswer();
}

DialogView::Answer WebDialogView::AskYesNo(const std::string& text, Answer defaultAnswer) {
  ClearAnswer();
  MAIN_THREAD_EM_ASM({ HalvanePage.showMessage(UTF8ToString($0), true, $1); }, text.c_str(),
                     defaultAnswer == Answer::Yes);
  return WaitForAnswer() ? Answer::Yes : Answer::No;
}

}  // namespace halvane
