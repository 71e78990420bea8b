#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/replace_file.h"
#include "base/wide_text.h"

namespace halvane {
namespace {

std::atomic<unsigned> g_tempCounter{0};

bool MakeDirectories(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.empty() || std::filesystem::is_directory(dir, ec))
    return true;
  std::filesystem::create_directories(dir, ec);
  return std::filesystem::is_directory(dir, ec);
}

// A name beside the target that no other writer uses now: this process's ID and a count. A
// name left by a writer that died is passed over (CREATE_NEW fails on it).
HANDLE CreateTempBeside(const std::wstring& target, std::wstring& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(g_tempCounter++) + L".tmp";
    const HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
      return file;
  }
  return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 0x40000000));
    DWORD written = 0;
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0)
      return false;
    data.remove_prefix(written);
  }
  return true;
}

bool Failed(std::string* reason, DWORD error) {
  if (reason == nullptr)
    return false;
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  *reason =
      length > 0 ? WideToUtf8(std::wstring_view(text, length)) : "error " + std::to_string(error);
  ::LocalFree(text);
  while (!reason->empty() &&
         (reason->back() == '\n' || reason->back() == '\r' || reason->back() == '.')) {
    reason->pop_back();
  }
  return false;
}

// A device such as NUL or CON, or a pipe: anything that is not a file on a disk.
bool IsExistingNonDiskFile(const std::wstring& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  const bool disk = ::GetFileType(file) == FILE_TYPE_DISK;
  ::CloseHandle(file);
  return !disk;
}

bool WriteInto(const std::wstring& target, std::string_view content, std::string* reason) {
  const HANDLE file = ::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return Failed(reason, ::GetLastError());
  const bool ok = WriteAll(file, content);
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  return ok || Failed(reason, error);
}

}  // namespace

// MoveFileExW rather than ReplaceFileW: a rename within one volume is one step, which is what
// "the old file or the new one" needs; ReplaceFileW keeps more of the old file (its access
// rights, its streams) but works in several steps and can fail between them.
bool ReplaceFileContents(const std::string& targetPath, std::string_view content,
                         SpecialTarget special, std::string* reason) {
  const std::wstring target = Utf8ToWide(targetPath);
  if (target.empty())
    return Failed(reason, ERROR_INVALID_NAME);
  if (special == SpecialTarget::WriteInto && IsExistingNonDiskFile(target))
    return WriteInto(target, content, reason);
  if (!MakeDirectories(std::filesystem::path(target).parent_path()))
    return Failed(reason, ERROR_PATH_NOT_FOUND);

  std::wstring temp;
  const HANDLE file = CreateTempBeside(target, temp);
  if (file == INVALID_HANDLE_VALUE)
    return Failed(reason, ::GetLastError());
  ReachedReplaceStep(ReplaceStep::TempCreated);
  DWORD error = 0;
  auto step = [&error](bool ok) {
    if (!ok && error == 0)
      error = ::GetLastError();
    return ok;
  };
  const size_t half = content.size() / 2;
  bool ok = step(WriteAll(file, content.substr(0, half)));
  ReachedReplaceStep(ReplaceStep::PartWritten);
  ok = ok && step(WriteAll(file, content.substr(half)));
  ReachedReplaceStep(ReplaceStep::Written);
  ok = ok && step(::FlushFileBuffers(file) != 0);
  ok = step(::CloseHandle(file) != 0) && ok;
  ReachedReplaceStep(ReplaceStep::Synced);
  // Write-through: the call returns once the rename itself is on the disk.
  if (ok) {
    ok = step(::MoveFileExW(temp.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0);
  }
  if (!ok) {
    ::DeleteFileW(temp.c_str());
    return Failed(reason, error);
  }
  ReachedReplaceStep(ReplaceStep::Renamed);
  // MOVEFILE_WRITE_THROUGH has already done what the directory's fsync does on POSIX.
  ReachedReplaceStep(ReplaceStep::DirectorySynced);
  return true;
}

bool OverwriteFileContents(const std::string& targetPath, std::string_view content) {
  const std::wstring target = Utf8ToWide(targetPath);
  if (target.empty())
    return false;
  const HANDLE file = ::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  // Written over the old bytes first and cut afterwards, so that the file is never shorter
  // than both its old and its new content.
  bool ok = WriteAll(file, content);
  ok = ok && ::SetEndOfFile(file);
  ok = ok && ::FlushFileBuffers(file);
  ok = ::CloseHandle(file) && ok;
  return ok;
}

}  // namespace halvane
