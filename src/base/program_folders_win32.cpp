#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "base/program_folders.h"
#include "base/wide_text.h"

namespace halvane {

std::string ExecutableDirectory() {
  // Paths may be longer than MAX_PATH; GetModuleFileNameW says so by filling the whole buffer.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0)
      return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768)
      return {};
    path.resize(path.size() * 2);
  }
  const size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos)
    return {};
  return WideToUtf8(std::wstring_view(path).substr(0, separator + 1));
}

std::string UserConfigDirectory() {
  PWSTR folder = nullptr;
  std::string directory;
  if (SUCCEEDED(
          ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder))) {
    directory = WideToUtf8(folder);
    if (!directory.empty() && directory.back() != '\\')
      directory.push_back('\\');
  }
  // Freed on failure too, as the function's contract asks.
  ::CoTaskMemFree(folder);
  return directory;
}

}  // namespace halvane
