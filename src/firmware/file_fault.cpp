/*
 * Turns a failed whole-file read into a FileFault, turns any FileFault into one log line, and
 * tests whether bytes look like text. FaultOfFileRead maps each FileReadResult to a kind, checking
 * the file system only when the open itself failed. FileFaultLine picks a reason by kind and, for
 * the kinds that carry a position, puts that number into the message. No state is kept between
 * calls.
 */
#include "firmware/file_fault.h"

#include <filesystem>
#include <system_error>

#include "base/utf8_path.h"

namespace halvane {
namespace {

using Kind = FileFault::Kind;

// Builds upper-case hex from the lowest nibble up, putting each digit in front, with no leading
// zeros. The do-while gives 0 the text "0x0"; 0x2C0 gives "0x2C0".
std::string Hex(uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + text;
}

}  // namespace

FileFault FaultOfFileRead(const std::string& path, FileReadResult result) {
  switch (result) {
    case FileReadResult::Ok:
      return {};
    case FileReadResult::Missing:
      return {Kind::NotFound, 0};
    case FileReadResult::TooLarge:
      return {Kind::TooLarge, 0};
    case FileReadResult::OpenFailed: {
      // The open says only that it failed; what stands at the path says why.
      std::error_code error;
      // This error_code overload reports a failure in `error` instead of throwing.
      const auto type = std::filesystem::status(PathFromUtf8(path), error).type();
      if (type == std::filesystem::file_type::directory)
        return {Kind::IsDirectory, 0};
      // Only a status read without error that names something other than a regular file or a
      // missing path is NotRegularFile. A regular file that would not open, a path that has
      // vanished, or a failed status all become Unreadable.
      if (!error && type != std::filesystem::file_type::regular &&
          type != std::filesystem::file_type::not_found) {
        return {Kind::NotRegularFile, 0};
      }
      return {Kind::Unreadable, 0};
    }
    // ReadFailed leaves the switch and becomes Unreadable below, as does any value the switch does
    // not name.
    case FileReadResult::ReadFailed:
      break;
  }
  return {Kind::Unreadable, 0};
}

bool LooksLikeText(std::span<const uint8_t> bytes) {
  if (bytes.empty())
    return false;
  for (const uint8_t byte : bytes) {
    // Tab, LF and CR pass. Every other byte below 0x20, NUL included, marks binary. Bytes 0x80 to
    // 0xFE pass, so UTF-8 and Windows-1252 text count as text.
    const bool control = byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
    if (control || byte == 0x7F || byte == 0xFF)
      return false;
  }
  return true;
}

std::string FileFaultLine(const std::string& path, const FileFault& fault) {
  std::string reason;
  switch (fault.kind) {
    // None is no fault, yet a call with it still gives a readable line.
    case Kind::None:
      reason = "the file could not be used";
      break;
    case Kind::NotFound:
      reason = "not found";
      break;
    case Kind::IsDirectory:
      reason = "is a directory, not a file";
      break;
    case Kind::NotRegularFile:
      reason = "is not a regular file (a pipe or a device); save the firmware to a file first";
      break;
    case Kind::Empty:
      reason = "is empty";
      break;
    case Kind::Unreadable:
      reason = "cannot be read (no permission, or a read error)";
      break;
    case Kind::TooLarge:
      reason = "is too large for a firmware file";
      break;
    case Kind::NotContainer:
      reason =
          "is not a firmware container (.dfw); a raw image needs another extension, "
          "such as .bin";
      break;
    case Kind::CutShort:
      reason = "is cut short at byte " + std::to_string(fault.position);
      break;
    case Kind::LongerThanHeader:
      reason = "is longer than its header says (bytes after the firmware)";
      break;
    case Kind::HeaderCheckFailed:
      reason = "header check failed (the container's header is damaged)";
      break;
    case Kind::PayloadCheckFailed:
      reason = "payload check failed (the firmware inside the container is damaged)";
      break;
    case Kind::NotIntelHex:
      reason = fault.position == 0
                   ? std::string("is not Intel HEX")
                   : "is not Intel HEX (line " + std::to_string(fault.position) + ")";
      break;
    case Kind::NoSectionInfo:
      reason =
          "has no section information: a HEX file for these devices must begin, at address 0, "
          "with the section table whose type-2 entry names the memory (NVM) type";
      break;
    case Kind::UnknownNvmType:
      // The type is shown in hex, as the known list is, so 0x1234 reads "0x1234".
      reason = "names an unknown memory (NVM) type " + Hex(fault.position) +
               "; known are 0x2C0, 0x3C0, 0x2000, 0x3000 and 0x4000";
      break;
    case Kind::HexDataPastSize:
      reason =
          "has data records past the end of the image that would be sent (records out of "
          "address order, or one written back at a lower address); only part of it would be "
          "written";
      break;
    case Kind::HexRecordsAfterEnd:
      reason = "has records after a Ctrl-Z, where some readers end the file";
      break;
    case Kind::TextNotFirmware:
      reason = "is a text file, not a firmware image";
      break;
    case Kind::NoIdentityBlock:
      reason =
          "has no identity block (the \"DVFWID\" marker with the model and version), so "
          "the model it is for is unknown";
      break;
  }
  return path + ": " + reason;
}

}  // namespace halvane
