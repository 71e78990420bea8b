/*
 * TempDir creates a unique directory under gtest's temporary directory through mkdtemp, which
 * fills in the XXXXXX of its buffer in place, and deletes the whole tree when destroyed. Copying
 * is deleted so each tree is removed exactly once. WriteFile and ReadFile move whole files byte
 * for byte in binary mode.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace halvane::test {

// A fresh directory per test, removed with everything in it afterwards; tests run in parallel.
class TempDir {
 public:
  TempDir() {
    std::string pattern = testing::TempDir() + "halvane-settings-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] std::string File(const std::string& name) const { return (path_ / name).string(); }
  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace halvane::test
