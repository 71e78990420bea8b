#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8_path.h"

namespace halvane::test {

// Paths are UTF-8, as everywhere in the program.
inline void WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(PathFromUtf8(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::string& path, std::string_view text) {
  std::ofstream out(PathFromUtf8(path), std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

[[nodiscard]] inline std::string ReadText(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[nodiscard]] inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory per test, removed with everything in it afterwards; tests run in parallel.
class TempDir {
 public:
  // A random name that no other test process holds: create_directory fails on one that exists.
  TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::filesystem::path candidate =
          PathFromUtf8(::testing::TempDir()) / ("halvane-test-" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = candidate;
        return;
      }
    }
    ADD_FAILURE() << "no temporary directory could be made";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
  // The path of `name` (UTF-8) inside the directory.
  [[nodiscard]] std::string File(const std::string& name) const {
    return Utf8FromPath(path_ / PathFromUtf8(name));
  }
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
    std::filesystem::resize_file(PathFromUtf8(path), size, ec);
    return ec ? std::string() : path;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace halvane::test
