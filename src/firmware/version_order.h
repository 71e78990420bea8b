#pragma once

#include <compare>
#include <optional>
#include <string_view>

namespace halvane {

// Orders two firmware version texts made of decimal numbers between full stops ("1.0.3"),
// number by number; a missing or empty number counts as 0, so "1.2" equals "1.2.0". nullopt
// when either text holds anything else (letters, nothing at all): such versions cannot be
// told older or newer.
[[nodiscard]] std::optional<std::strong_ordering> CompareVersions(std::string_view a,
                                                                  std::string_view b);

}  // namespace halvane
