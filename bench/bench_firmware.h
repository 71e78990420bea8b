#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvane::bench {

// The model and version written into the benchmark image; the emulated keyboard reports the
// same model, so an update of this image is accepted.
inline constexpr const char* kBenchModel = "HV-K75";
inline constexpr const char* kBenchVersion = "1.0.3";
// Flash that reads 0xFF when erased: the loader reads such a file twice (once to find the NVM
// type, once with the erased fill), which is the dearer of the two paths.
inline constexpr uint32_t kBenchNvmType = 0x3000;

// A firmware image that fills the whole 128 KiB HEX window: section information at offset 0,
// an identity block, and deterministic pseudo-random bytes everywhere else (no gaps, so the
// fill byte never shows and every block carries data).
[[nodiscard]] std::vector<uint8_t> MakeBenchImage(uint32_t nvmType = kBenchNvmType);

// Intel HEX text of `image`: 16 data bytes a record, as toolchains write by default, an
// extended linear address record at every 64 KiB, and an end-of-file record.
[[nodiscard]] std::string ToIntelHex(const std::vector<uint8_t>& image);

// Writes `text` to `path`; false on failure.
[[nodiscard]] bool WriteTextFile(const std::string& path, const std::string& text);

}  // namespace halvane::bench
