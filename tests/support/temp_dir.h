#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace halvane::test {

inline void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

[[nodiscard]] inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[nodiscard]] inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory per test, removed with everything in it afterwards; tests run in parallel.
class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "halvane-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
  // The path of `name` inside the directory.
  [[nodiscard]] std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Writes `name` inside the directory; its path.
  std::string Write(const std::string& name, std::span<const uint8_t> bytes) const {
    const std::string path = File(name);
    WriteFile(path, bytes);
    return path;
  }
  std::string Write(const std::string& name, std::string_view text) const {
    const std::string path = File(name);
    WriteFile(path, text);
    return path;
  }
  // Makes `name` a sparse file of `size` bytes (no disk space for a huge length); its path, or
  // "" when it could not be made.
  [[nodiscard]] std::string Sparse(const std::string& name, std::uintmax_t size) const {
    const std::string path = File(name);
    WriteFile(path, std::string_view());
    std::error_code ec;
    std::filesystem::resize_file(path, size, ec);
    return ec ? std::string() : path;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace halvane::test
