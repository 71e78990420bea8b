#pragma once

#include <string>
#include <string_view>

namespace halvane {

// A JSON string literal, quotes included. Invalid UTF-8 becomes U+FFFD so the output is
// always valid JSON.
[[nodiscard]] std::string JsonString(std::string_view utf8);

}  // namespace halvane
