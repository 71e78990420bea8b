#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvane {

// Control IDs of the main dialog's template.
inline constexpr int IDC_UPDATE = 1000;
inline constexpr int IDC_LOG_LIST = 1001;
inline constexpr int IDC_FIRMWARE_PATH = 1008;
inline constexpr int IDC_NOTE = 1009;
inline constexpr int IDC_BROWSE = 1010;
inline constexpr int IDC_PROGRESS = 1011;
inline constexpr int IDC_GET_VERSION = 1012;
inline constexpr int IDC_LINK_HOME = 1015;
inline constexpr int IDC_LINK_FACEBOOK = 1016;
inline constexpr int IDC_LINK_YOUTUBE = 1017;
inline constexpr int IDC_LINK_TWITTER = 1018;
inline constexpr int IDC_LINK_INSTAGRAM = 1019;
inline constexpr int IDC_LINK_DISCORD = 1020;
inline constexpr int IDC_LINK_GITHUB = 1021;
inline constexpr int IDC_DEVICE_LIST = 1022;
// The "Firmware：" label between the device list and the path: a static of the template with an
// ID of its own, because it moves when the two beside it grow.
inline constexpr int IDC_FIRMWARE_LABEL = 1023;

struct FileFilter {
  std::string text;     // "Intel Hex Files(*.hex)"
  std::string pattern;  // "*.hex"
};

// One item of the device list: the device's name, and the text of its tooltip (the device's
// path, which tells apart two devices of the same name).
struct DeviceItemText {
  std::string text;
  std::string tooltip;
  bool operator==(const DeviceItemText&) const = default;
};

// What the dialog's logic needs of a window toolkit. The Qt dialog implements it; tests use a
// fake. Every call comes on the UI thread.
class DialogView {
 public:
  virtual ~DialogView() = default;

  virtual void SetControlEnabled(int controlId, bool enabled) = 0;
  [[nodiscard]] virtual bool IsControlEnabled(int controlId) const = 0;

  virtual void SetNoteText(const std::string& text) = 0;
  [[nodiscard]] virtual std::string GetPathText() const = 0;
  virtual void SetPathText(const std::string& text) = 0;

  // The device list shows these items in this order (already sorted) with `selected`
  // highlighted (-1: none). The list shows each text whole (its drop-down as wide as the
  // widest); where the closed list cannot, the view shows the tooltip with it.
  virtual void SetDeviceItems(const std::vector<DeviceItemText>& items, int selected) = 0;

  virtual void SetProgressRange(uint32_t high) = 0;  // range 0 .. high
  virtual void SetProgressPosition(uint32_t position) = 0;
  // The bar shows that the last run failed (until the next one starts). A toolkit whose bar
  // has no such state keeps this default.
  virtual void SetProgressFailed(bool /*failed*/) {}

  // One finished line of the log (time stamp included); colour 0x00BBGGRR, 0 = the palette's
  // text colour. The view keeps every line and scrolls the newest into view.
  virtual void AppendLogRow(const std::string& text, uint32_t colour) = 0;
  // The rows of the log the user has selected, ascending (Ctrl+A selects them all).
  [[nodiscard]] virtual std::vector<int> SelectedLogRows() const = 0;

  // Puts plain text (UTF-8) on the clipboard.
  virtual void SetClipboardText(const std::string& utf8) = 0;

  // The open-file dialog, opened in `initialFolder` (empty: wherever the toolkit likes);
  // nullopt when it was not confirmed.
  [[nodiscard]] virtual std::optional<std::string> AskOpenFileName(
      const std::vector<FileFilter>& filters, const std::string& defaultExtension,
      const std::string& initialFolder) = 0;
  // The save-file dialog, offering `suggestedName` and asking before it overwrites a file;
  // nullopt when it was not confirmed.
  [[nodiscard]] virtual std::optional<std::string> AskSaveFileName(
      const std::vector<FileFilter>& filters, const std::string& defaultExtension,
      const std::string& suggestedName) = 0;
  virtual void ShowMessageBox(const std::string& text) = 0;

  enum class Answer { Yes, No };
  // A modal question with Yes and No buttons; `defaultAnswer` is the one Enter gives.
  [[nodiscard]] virtual Answer AskYesNo(const std::string& text, Answer defaultAnswer) = 0;

  // Calls MainDialogController::OnDeviceReturnTimer once, on the UI thread, `delay` (real time)
  // from now, in modal loops too; a call before it has fired replaces it. It ends the wait for a
  // keyboard that restarts after its update, which no device event may come to end.
  virtual void StartDeviceReturnTimer(std::chrono::milliseconds delay) = 0;
};

}  // namespace halvane
