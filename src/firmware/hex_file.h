#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/file_fault.h"
#include "firmware/firmware_image.h"

namespace halvane {

// Intel HEX firmware is read into a fixed window of kHexImageSize bytes. Extended linear
// addresses fold onto 256 KiB (mask 0x3FFFF), so firmware linked at any multiple of 0x40000
// lands at offset 0; segment addresses are not folded. Data that would reach past the window is
// skipped. The first type-02 or type-04 record fixes the addressing for the whole file and the
// other kind is ignored from then on. Only the records that are used (data, 02, 04) have their
// checksums tested. The size is where the last data or address record left the write position
// (normally one past the last data byte in file order), never more than the window.
//
// Only whole images are accepted: a file in which a data record wrote a byte at or beyond that
// size (records out of address order, a late record that moves the position back) is refused,
// as is one with records behind a Ctrl-Z; nothing of either would be flashed as the file says.

enum class HexLoadResult : uint8_t {
  Ok = 0,
  UnsupportedNvmType = 1,
  ReadFailed = 2,
  NoSectionInfo = 3,
  DataPastSize = 4,       // written data lies at or beyond the size that would be sent
  RecordsAfterCtrlZ = 5,  // records follow a Ctrl-Z, where text-mode readers stop
};

// Parses HEX text into a new image of kHexImageSize bytes filled with `fill`. The image is the
// caller's whatever the result; `size` is written only on success. Fails at the first used
// record whose checksum is wrong or that is malformed, and for the files refused above.
[[nodiscard]] bool ReadHexText(std::string_view text, uint8_t fill, std::vector<uint8_t>& image,
                               uint32_t& size);
// ReadHexText on the file at `path` (UTF-8); also fails when the file cannot be read or is not a
// regular file.
[[nodiscard]] bool ReadHexFile(const std::string& path, uint8_t fill, std::vector<uint8_t>& image,
                               uint32_t& size);

// Finds the type-2 entry of the section information at the start of a HEX image and gives the
// NVM type it begins with. Only entries starting in the first 256 bytes count.
[[nodiscard]] bool GetSectionInfo(std::span<const uint8_t> image, uint32_t& nvmType);

// Data records that lie beyond the window: left out of the image, as before, and counted so that
// the user learns of them (a maker's file may carry option bytes or other areas up there).
struct HexOutsideWindow {
  // A run of bytes by the addresses the file gives them (linear or segment, unfolded).
  struct Range {
    uint64_t first = 0;
    uint64_t last = 0;  // inclusive
    friend bool operator==(const Range&, const Range&) = default;
  };
  static constexpr size_t kMaxRanges = 8;

  uint64_t bytes = 0;
  // In file order, a record that continues the one before merged into its range; the first
  // kMaxRanges only, `moreRanges` telling that others were left out.
  std::vector<Range> ranges;
  bool moreRanges = false;
};

// What a load tells besides its result.
struct HexReadReport {
  FileFault fault;           // why the file was refused; kind None on Ok
  HexOutsideWindow outside;  // on Ok: the data that is not sent
};

// Reads HEX text with the fill byte its NVM type asks for: 0x00 for 0x2C0 and 0x3C0, 0xFF for
// 0x2000, 0x3000 and 0x4000. The section information is always taken from the 0x00-filled read.
// `report`, when given, is filled.
[[nodiscard]] HexLoadResult LoadHexText(std::string_view text, std::vector<uint8_t>& image,
                                        uint32_t& size, HexReadReport* report = nullptr);
// LoadHexText on the file at `path` (UTF-8); a file that cannot be read, or anything but a
// regular file (see LoadRawFile), is HexLoadResult::ReadFailed.
[[nodiscard]] HexLoadResult LoadHexFile(const std::string& path, std::vector<uint8_t>& image,
                                        uint32_t& size, HexReadReport* report = nullptr);

}  // namespace halvane
