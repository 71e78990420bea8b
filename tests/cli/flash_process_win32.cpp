#include <windows.h>

#include <mutex>
#include <string>
#include <thread>

#include "base/wide_text.h"
#include "flash_process.h"

namespace halvane::test {
namespace {

// One argument as the C runtime's command-line parser splits it again: quoted when it has
// blanks or quotes, backslashes doubled where a quote follows them.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// halvane-flash.exe in the build, found from this test program's own place.
std::wstring FlashProgram() {
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  std::wstring path =
      self.substr(0, self.find_last_of(L"\\/") + 1) + Utf8ToWide(HALVANE_FLASH_RELATIVE);
  for (wchar_t& c : path) {
    if (c == L'/')
      c = L'\\';
  }
  return path;
}

}  // namespace

FlashRun RunFlash(const std::vector<std::string>& args, const std::filesystem::path& /*configHome*/,
                  const std::string& interruptWhenOutputHas,
                  const std::string& interruptAgainWhenErrorHas) {
  FlashRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr;
  HANDLE outWrite = nullptr;
  HANDLE errRead = nullptr;
  HANDLE errWrite = nullptr;
  if (::CreatePipe(&outRead, &outWrite, &inherit, 0) == 0 ||
      ::CreatePipe(&errRead, &errWrite, &inherit, 0) == 0) {
    return run;
  }
  // Only the child's ends are inherited.
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  // Console control events travel only between processes of one console: a test program run
  // with its output piped has none, so it makes one for the tools it starts to share.
  if (!interruptWhenOutputHas.empty() && ::GetConsoleWindow() == nullptr)
    ::AllocConsole();

  const std::wstring program = FlashProgram();
  std::wstring commandLine = Quoted(program);
  for (const std::string& arg : args)
    commandLine += L" " + Quoted(Utf8ToWide(arg));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &process);
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  if (started == 0) {
    ::CloseHandle(outRead);
    ::CloseHandle(errRead);
    return run;
  }

  std::mutex mutex;
  bool interrupted = false;
  bool interruptedAgain = false;
  const auto drain = [&](HANDLE pipe, std::string& into) {
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) != 0 && n > 0) {
      std::lock_guard lock(mutex);
      into.append(buffer, n);
      if (!interrupted && !interruptWhenOutputHas.empty() &&
          run.out.find(interruptWhenOutputHas) != std::string::npos) {
        ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
        interrupted = true;
      } else if (interrupted && !interruptedAgain && !interruptAgainWhenErrorHas.empty() &&
                 run.err.find(interruptAgainWhenErrorHas) != std::string::npos) {
        ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId);
        interruptedAgain = true;
      }
    }
  };
  std::thread errReader(drain, errRead, std::ref(run.err));
  drain(outRead, run.out);
  errReader.join();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  if (::GetExitCodeProcess(process.hProcess, &status) != 0)
    run.status = static_cast<int>(status);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  ::CloseHandle(outRead);
  ::CloseHandle(errRead);
  return run;
}

std::string FlashProgramPath() {
  return WideToUtf8(FlashProgram());
}

bool InterruptsReachTheTool() {
  // Wine's ntdll exports its version; Windows' does not.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

}  // namespace halvane::test
