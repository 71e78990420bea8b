#pragma once

#include <string_view>

namespace halvane {

enum class FirmwareFileKind { Container, IntelHex, Raw };

// Chosen by the last three characters of the path without regard to case: "dfw" is a container,
// "hex" Intel HEX, anything else raw binary. No dot is looked for, so "firmwarehex" is HEX too.
[[nodiscard]] FirmwareFileKind FirmwareFileKindOf(std::string_view path);

}  // namespace halvane
