#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/program_folders.h"

namespace halvane {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/')
    dir.push_back('/');
  return dir;
}

// $HOME is what the user means by home; the account database answers when a service manager
// or sudo left it unset.
std::string HomeDirectory() {
  std::string home = Environment("HOME");
  if (!home.empty())
    return home;
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr) {
    home = found->pw_dir;
  }
  return home;
}

}  // namespace

std::string ExecutableDirectory() {
  std::error_code ec;
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec)
    return {};
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos)
    return {};
  return exe.substr(0, slash + 1);
}

std::string UserConfigDirectory() {
  // The XDG base directory rules: a relative value is to be ignored.
  const std::string xdg = Environment("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/')
    return WithSlash(xdg);
  const std::string home = HomeDirectory();
  if (!home.empty())
    return WithSlash(home) + ".config/";
  return {};
}

}  // namespace halvane
