/*
 * Stands in for the dialog in tests by keeping every value the controller sets in public fields
 * and appending each call to a list. Tests read these fields afterwards, or set them beforehand
 * (path, selectedLogRows, answer, fileDialogAnswers) to control what the controller reads back.
 * The open and save dialogs draw from one shared queue of scripted answers, and an empty queue
 * answers as a cancel. AskYesNo returns the single answer field for every question.
 */
#pragma once

#include <chrono>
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
  // One appended log row, with its text kept exactly as passed.
  struct LogRow {
    std::string text;
    uint32_t colour = 0;
  };
  // Arguments of one open or save dialog call; both call lists use this type.
  struct FileDialogCall {
    std::vector<FileFilter> filters;
    std::string defaultExtension;
    std::string initialFolderOrName;  // the open dialog's folder, the save dialog's name
  };

  // Controls start enabled, as the dialog template has them.
  void SetControlEnabled(int controlId, bool enabled) override { disabled[controlId] = !enabled; }
  // A control with no entry in the map, or with an entry of false, reads as enabled.
  bool IsControlEnabled(int controlId) const override {
    auto it = disabled.find(controlId);
    return it == disabled.end() || !it->second;
  }

  void SetNoteText(const std::string& text) override { note = text; }
  std::string GetPathText() const override { return path; }
  void SetPathText(const std::string& text) override { path = text; }

  // Replaces both lists instead of appending to them. Entry i of items and of tooltips comes from
  // the same DeviceItemText, so the two lists stay the same length. selectedIndex is stored
  // unchecked.
  void SetDeviceItems(const std::vector<DeviceItemText>& texts, int selectedIndex) override {
    items.clear();
    tooltips.clear();
    for (const DeviceItemText& item : texts) {
      items.push_back(item.text);
      tooltips.push_back(item.tooltip);
    }
    selected = selectedIndex;
  }

  // The progress values are optional, so a test can tell a value that was never set from 0.
  void SetProgressRange(uint32_t high) override { progressHigh = high; }
  void SetProgressPosition(uint32_t position) override { progressPosition = position; }
  void SetProgressFailed(bool failed) override { progressFailed = failed; }

  void AppendLogRow(const std::string& text, uint32_t colour) override {
    log.push_back({text, colour});
  }

  std::vector<int> SelectedLogRows() const override { return selectedLogRows; }
  void SetClipboardText(const std::string& utf8) override { clipboard = utf8; }

  // The call is recorded before an answer is taken, so it is logged even when the answer queue is
  // empty.
  std::optional<std::string> AskOpenFileName(const std::vector<FileFilter>& filters,
                                             const std::string& defaultExtension,
                                             const std::string& initialFolder) override {
    fileDialogCalls.push_back({filters, defaultExtension, initialFolder});
    return NextFileDialogAnswer();
  }
  std::optional<std::string> AskSaveFileName(const std::vector<FileFilter>& filters,
                                             const std::string& defaultExtension,
                                             const std::string& suggestedName) override {
    saveDialogCalls.push_back({filters, defaultExtension, suggestedName});
    return NextFileDialogAnswer();
  }
  void ShowMessageBox(const std::string& text) override { messageBoxes.push_back(text); }
  // The default is only recorded; the returned value is always the answer field.
  Answer AskYesNo(const std::string& text, Answer defaultAnswer) override {
    questions.push_back({text, defaultAnswer});
    return answer;
  }
  // Only the latest delay is kept; a second request overwrites the first.
  void StartDeviceReturnTimer(std::chrono::milliseconds delay) override {
    deviceReturnTimer = delay;
  }

  // A value of true means the control is disabled.
  std::map<int, bool> disabled;
  std::string note;
  std::string path;
  std::vector<std::string> items;
  std::vector<std::string> tooltips;
  // Stays -1 until SetDeviceItems first runs.
  int selected = -1;
  std::optional<uint32_t> progressHigh;
  std::optional<uint32_t> progressPosition;
  bool progressFailed = false;
  std::vector<LogRow> log;
  std::vector<int> selectedLogRows;
  std::optional<std::string> clipboard;
  // Answers to the open and save dialogs, in turn; nullopt: cancelled.
  std::deque<std::optional<std::string>> fileDialogAnswers;
  std::vector<FileDialogCall> fileDialogCalls;
  std::vector<FileDialogCall> saveDialogCalls;
  std::vector<std::string> messageBoxes;
  struct Question {
    std::string text;
    Answer defaultAnswer = Answer::No;
  };
  std::vector<Question> questions;
  Answer answer = Answer::No;  // what every question is answered
  // The delay of the device-return timer asked for last, until the test fires it (clears it).
  std::optional<std::chrono::milliseconds> deviceReturnTimer;

 private:
  // Takes answers from the front. With a queue of {"a.bin", nullopt}, the first call gets "a.bin",
  // the second gets nullopt, and every later call gets nullopt because the queue is empty.
  std::optional<std::string> NextFileDialogAnswer() {
    if (fileDialogAnswers.empty())
      return std::nullopt;
    std::optional<std::string> answer = fileDialogAnswers.front();
    fileDialogAnswers.pop_front();
    return answer;
  }
};

}  // namespace halvane::test
