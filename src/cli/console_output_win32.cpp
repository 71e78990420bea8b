#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "base/wide_text.h"
#include "cli/console_output.h"

namespace halvane::cli {
namespace {

// The console behind `stream`, or null when it goes to a pipe or a file.
HANDLE ConsoleOf(FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || ::GetConsoleMode(handle, &mode) == 0)
    return nullptr;
  return handle;
}

}  // namespace

void PrepareStandardStreams() {
  // Text mode would turn every "\n" into "\r\n" and could split a UTF-8 sequence around it.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void WriteText(FILE* stream, std::string_view utf8) {
  const HANDLE console = ConsoleOf(stream);
  if (console == nullptr) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    return;
  }
  // Whatever went through the C runtime first must come first.
  std::fflush(stream);
  const std::wstring text = Utf8ToWide(utf8);
  const wchar_t* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    // Large writes to a console fail on some systems; 8 KiB pieces are safe everywhere.
    DWORD piece = static_cast<DWORD>(left < 8192 ? left : 8192);
    if (piece < left && IS_HIGH_SURROGATE(data[piece - 1]))
      --piece;  // a pair stays together
    DWORD written = 0;
    if (::WriteConsoleW(console, data, piece, &written, nullptr) == 0 || written == 0)
      return;
    data += written;
    left -= written;
  }
}

}  // namespace halvane::cli
