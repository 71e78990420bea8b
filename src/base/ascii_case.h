#pragma once

#include <string_view>

namespace halvane {

// ASCII-only case folding. Paths, INI names and device texts are compared this way: Windows
// folds more than ASCII, but every name the program itself compares is ASCII, and folding only
// A-Z keeps a UTF-8 byte from ever matching part of another character.
[[nodiscard]] constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i]))
      return false;
  }
  return true;
}

[[nodiscard]] constexpr bool EndsWithIgnoringAsciiCase(std::string_view text,
                                                       std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

// Orders as a byte-wise comparison of the folded texts: non-ASCII UTF-8 still sorts by code point.
[[nodiscard]] constexpr bool LessIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y)
      return x < y;
  }
  return a.size() < b.size();
}

}  // namespace halvane
