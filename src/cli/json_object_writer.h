#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvane::cli {

// One flat JSON object, members in the order they are added.
class JsonObjectWriter {
 public:
  void AddString(std::string_view key, std::string_view value);
  void AddNumber(std::string_view key, uint64_t value);
  void AddBool(std::string_view key, bool value);
  // The object, "{...}", without a line end.
  [[nodiscard]] std::string Finish() const { return text_ + "}"; }

 private:
  void AddKey(std::string_view key);
  std::string text_ = "{";
};

}  // namespace halvane::cli
