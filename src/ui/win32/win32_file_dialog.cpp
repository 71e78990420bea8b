/*
 * Shows the system's open and save dialogs over UTF-8 texts. Each call gathers its wide texts in a
 * DialogTexts, points an OPENFILENAMEW at them through Prepare, runs the dialog, then converts the
 * chosen path from the zero-filled buffer back to UTF-8. The DialogTexts must outlive the dialog
 * call, because the structure holds only pointers into its strings and buffer.
 */
#include "ui/win32/win32_file_dialog.h"

#include <commdlg.h>

#include <algorithm>

#include "base/wide_text.h"

namespace halvane {
namespace {

// Long enough for any path the shell gives (its own limit for long paths).
constexpr size_t kPathBuffer = 32768;

// Owns every text the OPENFILENAMEW points into; `file` carries the suggested name in and the
// chosen path out.
struct DialogTexts {
  std::wstring filters;
  std::wstring extension;
  std::wstring folder;
  std::vector<wchar_t> file;
};

// Stores only pointers into `texts`, so the result is usable only while `texts` lives. An empty
// extension or folder becomes nullptr, which leaves the dialog its own default, and filter index 1
// picks the first filter.
OPENFILENAMEW Prepare(HWND owner, DialogTexts& texts, DWORD flags) {
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = texts.filters.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = texts.file.data();
  dialog.nMaxFile = static_cast<DWORD>(texts.file.size());
  dialog.lpstrDefExt = texts.extension.empty() ? nullptr : texts.extension.c_str();
  dialog.lpstrInitialDir = texts.folder.empty() ? nullptr : texts.folder.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | flags;
  return dialog;
}

}  // namespace

// Each filter adds its text and its pattern, each ending in NUL, and one more NUL ends the list:
// {"Firmware", "*.bin"} gives "Firmware\0*.bin\0\0". With no filters the result is a single NUL.
std::wstring Win32FileDialog::FilterString(const std::vector<FileFilter>& filters) {
  std::wstring text;
  for (const FileFilter& filter : filters) {
    text += Utf8ToWide(filter.text);
    text.push_back(L'\0');
    text += Utf8ToWide(filter.pattern);
    text.push_back(L'\0');
  }
  text.push_back(L'\0');
  return text;
}

std::optional<std::string> Win32FileDialog::AskOpen(HWND owner,
                                                    const std::vector<FileFilter>& filters,
                                                    const std::string& defaultExtension,
                                                    const std::string& initialFolder) {
  DialogTexts texts{FilterString(filters), Utf8ToWide(defaultExtension), Utf8ToWide(initialFolder),
                    std::vector<wchar_t>(kPathBuffer, L'\0')};
  OPENFILENAMEW dialog = Prepare(owner, texts, OFN_OVERWRITEPROMPT | OFN_FILEMUSTEXIST);
  // A false return covers both a cancel and a failure of the dialog; either gives nullopt.
  if (!GetOpenFileNameW(&dialog))
    return std::nullopt;
  return WideToUtf8(texts.file.data());
}

std::optional<std::string> Win32FileDialog::AskSave(HWND owner,
                                                    const std::vector<FileFilter>& filters,
                                                    const std::string& defaultExtension,
                                                    const std::string& suggestedName) {
  DialogTexts texts{FilterString(filters),
                    Utf8ToWide(defaultExtension),
                    {},
                    std::vector<wchar_t>(kPathBuffer, L'\0')};
  const std::wstring suggested = Utf8ToWide(suggestedName);
  // At most kPathBuffer - 1 characters are copied, so the buffer keeps a terminating NUL; a longer
  // suggested name is cut.
  std::copy_n(suggested.begin(), std::min(suggested.size(), kPathBuffer - 1), texts.file.begin());
  OPENFILENAMEW dialog = Prepare(owner, texts, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST);
  if (!GetSaveFileNameW(&dialog))
    return std::nullopt;
  return WideToUtf8(texts.file.data());
}

}  // namespace halvane
