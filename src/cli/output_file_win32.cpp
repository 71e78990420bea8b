#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "base/wide_text.h"
#include "cli/console_output.h"
#include "cli/output_file.h"

namespace halvane::cli {
namespace {

void Report(const std::string& path, DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason =
      length > 0 ? WideToUtf8(std::wstring_view(text, length)) : "error " + std::to_string(error);
  ::LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
    reason.pop_back();
  Print(stderr, "halvane-flash: cannot write %s: %s\n", path.c_str(), reason.c_str());
}

bool WriteAll(HANDLE file, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (::WriteFile(file, bytes.data() + done, piece, &written, nullptr) == 0 || written == 0)
      return false;
    done += written;
  }
  return true;
}

// A device such as NUL or CON, or a pipe, cannot be replaced by a rename: written directly.
bool IsExistingNonDiskFile(const std::wstring& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  const bool disk = ::GetFileType(file) == FILE_TYPE_DISK;
  ::CloseHandle(file);
  return !disk;
}

}  // namespace

bool WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes) {
  const std::wstring target = Utf8ToWide(path);
  if (IsExistingNonDiskFile(target)) {
    const HANDLE file = ::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool ok = file != INVALID_HANDLE_VALUE && WriteAll(file, bytes);
    const DWORD error = ::GetLastError();
    if (file != INVALID_HANDLE_VALUE)
      ::CloseHandle(file);
    if (!ok)
      Report(path, error);
    return ok;
  }

  // A name of our own beside the target, so the rename stays on one volume.
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring temporary;
  for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = target + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(attempt) + L".tmp";
    file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
      break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    Report(path, ::GetLastError());
    return false;
  }
  bool ok = WriteAll(file, bytes) && ::FlushFileBuffers(file) != 0;
  DWORD error = ::GetLastError();
  if (::CloseHandle(file) == 0 && ok) {
    ok = false;
    error = ::GetLastError();
  }
  if (ok && ::MoveFileExW(temporary.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    ok = false;
    error = ::GetLastError();
  }
  if (!ok) {
    ::DeleteFileW(temporary.c_str());
    Report(path, error);
  }
  return ok;
}

FILE* OpenOutputStream(const std::string& path) {
  return _wfopen(Utf8ToWide(path).c_str(), L"wb");
}

}  // namespace halvane::cli
