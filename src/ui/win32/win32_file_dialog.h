#pragma once

#include "ui/win32/windows_api.h"

#include <optional>
#include <string>
#include <vector>

#include "ui/dialog_view.h"

namespace halvane {

// The system's open and save dialogs over UTF-8 texts: the filters in order with the first one
// chosen, `defaultExtension` added to a typed name that has none.
class Win32FileDialog {
 public:
  // An existing file; nullopt when the dialog was cancelled.
  [[nodiscard]] static std::optional<std::string> AskOpen(HWND owner,
                                                          const std::vector<FileFilter>& filters,
                                                          const std::string& defaultExtension,
                                                          const std::string& initialFolder = {});
  // A file to write, asking before it replaces one; nullopt when cancelled.
  [[nodiscard]] static std::optional<std::string> AskSave(HWND owner,
                                                          const std::vector<FileFilter>& filters,
                                                          const std::string& defaultExtension,
                                                          const std::string& suggestedName = {});

  // "text\0pattern\0...\0\0", the form both dialogs take their filters in.
  [[nodiscard]] static std::wstring FilterString(const std::vector<FileFilter>& filters);
};

}  // namespace halvane
