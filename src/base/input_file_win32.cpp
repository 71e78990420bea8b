#include <windows.h>

#include <algorithm>

#include "base/input_file.h"
#include "base/wide_text.h"

namespace halvane {
namespace {

HANDLE Native(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

}  // namespace

InputFile::~InputFile() {
  if (Native(native_) != INVALID_HANDLE_VALUE)
    ::CloseHandle(Native(native_));
}

FileReadResult InputFile::Open(const std::string& path, StreamFiles streams) {
  if (path.empty())
    return FileReadResult::Missing;
  // Others may read and write the file meanwhile, as they may while a POSIX reader has it: an
  // editor that holds the settings file open must not make them unreadable.
  const HANDLE file =
      ::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? FileReadResult::Missing
               : FileReadResult::OpenFailed;  // a directory gives ERROR_ACCESS_DENIED
  }
  native_ = reinterpret_cast<std::intptr_t>(file);
  if (::GetFileType(file) != FILE_TYPE_DISK)
    return streams == StreamFiles::Read ? FileReadResult::Ok : FileReadResult::OpenFailed;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info))
    return FileReadResult::ReadFailed;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return FileReadResult::OpenFailed;
  length_ = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return FileReadResult::Ok;
}

std::optional<size_t> InputFile::Read(uint8_t* data, size_t size) {
  // ReadFile counts in DWORDs; the caller reads again for the rest.
  const auto chunk = static_cast<DWORD>(std::min<size_t>(size, 0x40000000));
  DWORD got = 0;
  if (::ReadFile(Native(native_), data, chunk, &got, nullptr))
    return got;
  // The writer of a pipe closed its end: that is the pipe's end, not a failure.
  if (::GetLastError() == ERROR_BROKEN_PIPE)
    return 0;
  return std::nullopt;
}

}  // namespace halvane
