#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace halvane {

// Paths are UTF-8 inside the program. std::filesystem::path made from a plain std::string reads
// it in the system's ANSI code page on Windows, which garbles every name outside it; through
// char8_t it is UTF-8 on every platform.
[[nodiscard]] inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

[[nodiscard]] inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace halvane
