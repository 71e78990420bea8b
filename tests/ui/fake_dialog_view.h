#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/dialog_view.h"

namespace halvane::test {

// Records what the controller shows; answers the open-file dialog from a script.
class FakeDialogView : public DialogView {
 public:
  struct LogRow {
    std::string text;
    uint32_t colour = 0;
  };
  struct FileDialogCall {
    std::vector<FileFilter> filters;
    std::string defaultExtension;
  };

  // Controls start enabled, as the dialog template has them.
  void SetControlEnabled(int controlId, bool enabled) override { disabled[controlId] = !enabled; }
  bool IsControlEnabled(int controlId) const override {
    auto it = disabled.find(controlId);
    return it == disabled.end() || !it->second;
  }

  void SetNoteText(const std::string& text) override { note = text; }
  std::string GetPathText() const override { return path; }
  void SetPathText(const std::string& text) override { path = text; }

  void SetDeviceItems(const std::vector<std::string>& texts, int selectedIndex) override {
    items = texts;
    selected = selectedIndex;
  }

  void SetProgressRange(uint32_t high) override { progressHigh = high; }
  void SetProgressPosition(uint32_t position) override { progressPosition = position; }

  void AppendLogRow(const std::string& text, uint32_t colour) override {
    log.push_back({text, colour});
  }

  std::optional<std::string> AskOpenFileName(const std::vector<FileFilter>& filters,
                                             const std::string& defaultExtension) override {
    fileDialogCalls.push_back({filters, defaultExtension});
    if (fileDialogAnswers.empty())
      return std::nullopt;
    std::optional<std::string> answer = fileDialogAnswers.front();
    fileDialogAnswers.pop_front();
    return answer;
  }
  void ShowMessageBox(const std::string& text) override { messageBoxes.push_back(text); }
  Answer AskYesNo(const std::string& text, Answer defaultAnswer) override {
    questions.push_back({text, defaultAnswer});
    return answer;
  }

  std::map<int, bool> disabled;
  std::string note;
  std::string path;
  std::vector<std::string> items;
  int selected = -1;
  std::optional<uint32_t> progressHigh;
  std::optional<uint32_t> progressPosition;
  std::vector<LogRow> log;
  std::deque<std::optional<std::string>> fileDialogAnswers;  // nullopt: cancelled
  std::vector<FileDialogCall> fileDialogCalls;
  std::vector<std::string> messageBoxes;
  struct Question {
    std::string text;
    Answer defaultAnswer = Answer::No;
  };
  std::vector<Question> questions;
  Answer answer = Answer::No;  // what every question is answered
};

}  // namespace halvane::test
