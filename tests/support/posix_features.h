#pragma once

#include <string>

namespace halvane::test {

// What of POSIX the system under test has, for the few cases that need it; each is skipped
// elsewhere with its reason.

// FIFOs in the file system. Windows has none (its named pipes live under \\.\pipe\ and need a
// server end).
[[nodiscard]] bool FifosExist();
// Makes a FIFO at `path` (UTF-8); false when it cannot.
[[nodiscard]] bool MakeFifo(const std::string& path);

// File modes with owner, group and others. Windows has access control lists instead, and
// std::filesystem shows only its read-only attribute as modes.
[[nodiscard]] bool PosixPermissionsExist();

}  // namespace halvane::test
