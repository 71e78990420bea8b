#include "firmware/hex_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "base/file_contents.h"
#include "base/little_endian.h"

namespace halvane {
namespace {

// A HEX text for the 128 KiB window is well under a megabyte; the limit only keeps a wrong file
// from being read into memory whole.
constexpr uint32_t kMaxHexTextLength = 64 * 1024 * 1024;

// The longest data text a record can have: 255 data bytes and the checksum.
constexpr size_t kMaxRecordText = 2 * 255 + 2;

// Linear addresses fold onto the smallest power of two above the window.
constexpr uint32_t kLinearFoldMask = 0x3FFFF;

constexpr uint8_t kRecordData = 0x00;
constexpr uint8_t kRecordSegmentBase = 0x02;
constexpr uint8_t kRecordLinearUpper = 0x04;

constexpr std::array<int8_t, 256> MakeHexDigitTable() {
  std::array<int8_t, 256> table{};
  for (auto& v : table)
    v = -1;
  for (int c = '0'; c <= '9'; ++c)
    table[c] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    table[c] = static_cast<int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c)
    table[c] = static_cast<int8_t>(c - 'A' + 10);
  return table;
}
constexpr std::array<int8_t, 256> kHexDigit = MakeHexDigitTable();

// Two hex digits at `text` (which must hold two characters); false if either is not one.
inline bool ReadHexByte(const char* text, uint8_t& value) {
  const int high = kHexDigit[static_cast<uint8_t>(text[0])];
  const int low = kHexDigit[static_cast<uint8_t>(text[1])];
  if ((high | low) < 0)
    return false;
  value = static_cast<uint8_t>(high << 4 | low);
  return true;
}

// White space as the C library's scanner sees it in the "C" locale.
inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

enum class Addressing { NotFixed, Segment, Linear };

// One bit per byte of the window: set once a data record has written the byte.
using WrittenMask = std::array<uint64_t, kHexImageSize / 64>;

void MarkWritten(WrittenMask& written, uint32_t begin, uint32_t end) {
  while (begin < end) {
    const uint32_t bit = begin % 64;
    const uint32_t bits = std::min(64 - bit, end - begin);
    const uint64_t run = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    written[begin / 64] |= run << bit;
    begin += bits;
  }
}

void FillUnwritten(const WrittenMask& written, uint8_t fill, uint8_t* image) {
  for (size_t word = 0; word < written.size(); ++word) {
    const uint64_t bits = written[word];
    if (bits == ~uint64_t{0})
      continue;
    uint8_t* bytes = image + word * 64;
    if (bits == 0) {
      std::memset(bytes, fill, 64);
      continue;
    }
    for (uint32_t i = 0; i < 64; ++i) {
      if ((bits >> i & 1) == 0)
        bytes[i] = fill;
    }
  }
}

struct ReaderState {
  Addressing addressing = Addressing::NotFixed;
  uint32_t segmentBase = 0;
  uint32_t linearUpper = 0;
  uint32_t position = 0;
  uint32_t writtenEnd = 0;  // one past the highest byte a data record wrote
  HexOutsideWindow* outside = nullptr;
};

enum class LineResult { Used, Ignored, NotRecord, Failed };

// Counts a data record that lies beyond the window, under the address the file gives it.
void NoteOutside(HexOutsideWindow& outside, uint32_t fileAddress, uint8_t count) {
  outside.bytes += count;
  const uint64_t last = uint64_t{fileAddress} + count - 1u;
  if (!outside.ranges.empty() && outside.ranges.back().last + 1u == fileAddress &&
      outside.ranges.back().last < last) {
    outside.ranges.back().last = last;
    return;
  }
  if (outside.ranges.size() < HexOutsideWindow::kMaxRanges) {
    outside.ranges.push_back({fileAddress, last});
  } else {
    outside.moreRanges = true;
  }
}

// A record begins with ':' and eight hex digits: count, address and type.
bool ReadRecordHeader(std::string_view line, uint8_t& count, uint8_t& addressHigh,
                      uint8_t& addressLow, uint8_t& type) {
  return line.size() >= 9 && line[0] == ':' && ReadHexByte(&line[1], count) &&
         ReadHexByte(&line[3], addressHigh) && ReadHexByte(&line[5], addressLow) &&
         ReadHexByte(&line[7], type);
}

// A record whose data text is cut short, holds something other than hex digits, or is longer
// than any record can be is malformed. Such a record fails the read when it is one that would
// be used: a damaged line in a firmware file means the file is damaged, and flashing around
// the damage is worse than refusing. Lines that do not begin with ':' and eight hex digits are
// not records at all and are skipped, as are the record types that are never used.
LineResult ReadLine(std::string_view line, ReaderState& state, uint8_t* image,
                    WrittenMask* written) {
  uint8_t count = 0, addressHigh = 0, addressLow = 0, type = 0;
  if (!ReadRecordHeader(line, count, addressHigh, addressLow, type))
    return LineResult::NotRecord;
  // The data text is the first run of non-blank characters after the type; anything behind it
  // on the line is not looked at. A blank inside the part a record needs is no hex digit, so the
  // digit tests below also find a text that ends too early; only a line long enough to hold an
  // over-long text needs its end found.
  size_t begin = 9;
  while (begin < line.size() && IsBlank(line[begin]))
    ++begin;
  const std::string_view body = line.substr(begin);
  if (body.size() > kMaxRecordText) {
    size_t end = 0;
    while (end < body.size() && !IsBlank(body[end]))
      ++end;
    if (end > kMaxRecordText)
      return LineResult::Failed;
  }

  const uint32_t address = static_cast<uint32_t>(addressHigh) << 8 | addressLow;
  uint8_t sum = static_cast<uint8_t>(count + addressHigh + addressLow + type);
  switch (type) {
    case kRecordData: {
      if (count == 0)
        return LineResult::Ignored;
      const uint32_t fileAddress = state.addressing == Addressing::Segment
                                       ? state.segmentBase * 16 + address
                                       : (state.linearUpper << 16) + address;
      const uint32_t target =
          state.addressing == Addressing::Segment ? fileAddress : fileAddress & kLinearFoldMask;
      state.position = target;
      // Beyond the window: skipped unread (makers' files may carry option bytes or other areas
      // there), yet the position has moved there. The user is told what was left out.
      if (target + count > kHexImageSize) {
        if (state.outside != nullptr)
          NoteOutside(*state.outside, fileAddress, count);
        return LineResult::Ignored;
      }
      if (body.size() < 2u * count + 2)
        return LineResult::Failed;
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t value = 0;
        if (!ReadHexByte(&body[2 * i], value))
          return LineResult::Failed;
        image[target + i] = value;
        sum = static_cast<uint8_t>(sum + value);
      }
      uint8_t checksum = 0;
      if (!ReadHexByte(&body[2u * count], checksum))
        return LineResult::Failed;
      state.position = target + count;
      state.writtenEnd = std::max(state.writtenEnd, target + count);
      if (written != nullptr)
        MarkWritten(*written, target, target + count);
      return static_cast<uint8_t>(sum + checksum) == 0 ? LineResult::Used : LineResult::Failed;
    }
    case kRecordSegmentBase:
    case kRecordLinearUpper: {
      const bool segment = type == kRecordSegmentBase;
      const Addressing wanted = segment ? Addressing::Segment : Addressing::Linear;
      if (state.addressing != Addressing::NotFixed && state.addressing != wanted) {
        return LineResult::Ignored;
      }
      state.addressing = wanted;
      // Two value bytes and the checksum, whatever the count says; the count still enters the
      // sum.
      uint8_t high = 0, low = 0, checksum = 0;
      if (body.size() < 6 || !ReadHexByte(&body[0], high) || !ReadHexByte(&body[2], low) ||
          !ReadHexByte(&body[4], checksum)) {
        return LineResult::Failed;
      }
      const uint32_t value = static_cast<uint32_t>(high) << 8 | low;
      if (segment) {
        state.segmentBase = value;
        state.position = (value * 16) & kLinearFoldMask;
      } else {
        state.linearUpper = value;
        state.position = (value << 16) & kLinearFoldMask;
      }
      return static_cast<uint8_t>(sum + high + low + checksum) == 0 ? LineResult::Used
                                                                    : LineResult::Failed;
    }
    default:
      // End of File (reading goes on behind it), start addresses and unknown types.
      return LineResult::Ignored;
  }
}

// Calls `visit` with each line of `text`, without its end, until it returns false. A line ends
// at LF, CR LF or a lone CR. Files with lone CRs (classic Mac OS tools) would otherwise be one
// long line, and all but their first record would be dropped unnoticed.
template <typename Visit>
bool ForEachLine(std::string_view text, Visit visit) {
  size_t pos = 0;
  while (pos < text.size()) {
    const char* lineStart = text.data() + pos;
    const size_t rest = text.size() - pos;
    const auto* newline = static_cast<const char*>(std::memchr(lineStart, '\n', rest));
    size_t lineLength = newline != nullptr ? static_cast<size_t>(newline - lineStart) : rest;
    if (const void* cr = std::memchr(lineStart, '\r', lineLength))
      lineLength = static_cast<size_t>(static_cast<const char*>(cr) - lineStart);
    pos += lineLength + 1;
    if (!visit(std::string_view(lineStart, lineLength)))
      return false;
  }
  return true;
}

enum class ParseResult { Ok, Failed, DataPastSize, RecordsAfterCtrlZ };

// What a parse saw besides its result, for telling the user why a file was refused.
struct ParseNotes {
  uint64_t failedLine = 0;      // the line of a used record that failed the read
  bool anyRecord = false;       // a line began as a record does
  uint64_t firstOtherLine = 0;  // the first line of text that is not a record
  HexOutsideWindow* outside = nullptr;
};

bool IsBlankLine(std::string_view line) {
  return std::all_of(line.begin(), line.end(), IsBlank);
}

// Parses into `image`, which already holds the fill; `written`, when given, collects the bytes
// that data records wrote.
ParseResult ParseHexText(std::string_view text, uint8_t* image, WrittenMask* written,
                         uint32_t& size, ParseNotes* notes = nullptr) {
  // Windows text-mode reading ends a text at a Ctrl-Z, and old DOS tools end their files with
  // one. A record behind it would be dropped on that platform and read on others; rather than
  // flash a file whose end is in doubt, such a file is refused.
  const size_t ctrlZ = text.find('\x1A');
  if (ctrlZ != std::string_view::npos) {
    const bool recordsBehind = !ForEachLine(text.substr(ctrlZ + 1), [](std::string_view line) {
      uint8_t count = 0, addressHigh = 0, addressLow = 0, type = 0;
      return !ReadRecordHeader(line, count, addressHigh, addressLow, type);
    });
    if (recordsBehind)
      return ParseResult::RecordsAfterCtrlZ;
    text = text.substr(0, ctrlZ);
  }

  ReaderState state;
  if (notes != nullptr)
    state.outside = notes->outside;
  uint64_t lineNumber = 0;
  if (!ForEachLine(text, [&](std::string_view line) {
        ++lineNumber;
        const LineResult result = ReadLine(line, state, image, written);
        if (notes != nullptr) {
          if (result == LineResult::NotRecord) {
            if (notes->firstOtherLine == 0 && !IsBlankLine(line))
              notes->firstOtherLine = lineNumber;
          } else {
            notes->anyRecord = true;
          }
          if (result == LineResult::Failed)
            notes->failedLine = lineNumber;
        }
        return result != LineResult::Failed;
      })) {
    return ParseResult::Failed;
  }
  // The position can stand beyond the window after a skipped data record or a late address
  // record; nothing past the buffer is ever sent.
  const uint32_t imageSize = std::min(state.position, kHexImageSize);
  // The size is where the last record left the position, not the end of the highest data:
  // records out of address order, or a patch record at a low address written last, leave data
  // behind it. That part would never be sent, yet the running CRC and the device's verify
  // cover only what is sent and would pass, and the update would report success on a cut
  // image.
  if (state.writtenEnd > imageSize)
    return ParseResult::DataPastSize;
  size = imageSize;
  return ParseResult::Ok;
}

}  // namespace

bool ReadHexText(std::string_view text, uint8_t fill, std::vector<uint8_t>& image, uint32_t& size) {
  image.assign(kHexImageSize, fill);
  return ParseHexText(text, image.data(), nullptr, size) == ParseResult::Ok;
}

bool ReadHexFile(const std::string& path, uint8_t fill, std::vector<uint8_t>& image,
                 uint32_t& size) {
  FileBytes text;
  if (ReadFileContents(path, kMaxHexTextLength, StreamFiles::Refuse, text) != FileReadResult::Ok)
    return false;
  return ReadHexText({reinterpret_cast<const char*>(text.data()), text.size()}, fill, image, size);
}

bool GetSectionInfo(std::span<const uint8_t> image, uint32_t& nvmType) {
  constexpr size_t kSearchLimit = 256;
  constexpr uint8_t kSectionNvm = 2;
  size_t p = 0;
  for (;;) {
    if (p >= image.size())
      return false;
    const uint8_t type = image[p];
    if (type == 0)
      return false;
    if (type == kSectionNvm) {
      if (image.size() - p < 7)
        return false;
      nvmType = ReadLe32(image.data() + p + 3);
      return true;
    }
    if (image.size() - p < 3)
      return false;
    p += 3 + (static_cast<size_t>(image[p + 1]) | static_cast<size_t>(image[p + 2]) << 8);
    if (p >= kSearchLimit)
      return false;
  }
}

HexLoadResult LoadHexText(std::string_view text, std::vector<uint8_t>& image, uint32_t& size,
                          HexReadReport* report) {
  HexReadReport unused;
  HexReadReport& out = report != nullptr ? *report : unused;
  out = HexReadReport{};
  // The section information must come from the 0x00-filled image, and the erased NVM types want
  // the image filled with 0xFF. Reading the text a second time is not needed: the parser never
  // looks at the image, so which records it uses, whether it fails and the size it ends with do
  // not depend on the fill, and every byte ends up holding either the last value a data record
  // wrote there or the fill. Setting the bytes no record wrote to 0xFF therefore gives exactly
  // the 0xFF-filled read.
  image.assign(kHexImageSize, 0x00);
  auto written = std::make_unique<WrittenMask>();
  uint32_t readSize = 0;
  ParseNotes notes;
  notes.outside = &out.outside;
  const auto refuse = [&out](HexLoadResult result, FileFault fault) {
    out.outside = HexOutsideWindow{};
    out.fault = fault;
    return result;
  };
  switch (ParseHexText(text, image.data(), written.get(), readSize, &notes)) {
    case ParseResult::Ok:
      break;
    case ParseResult::Failed:
      return refuse(HexLoadResult::ReadFailed, {FileFault::Kind::NotIntelHex, notes.failedLine});
    case ParseResult::DataPastSize:
      return refuse(HexLoadResult::DataPastSize, {FileFault::Kind::HexDataPastSize, 0});
    case ParseResult::RecordsAfterCtrlZ:
      return refuse(HexLoadResult::RecordsAfterCtrlZ, {FileFault::Kind::HexRecordsAfterEnd, 0});
  }
  uint32_t nvmType = 0;
  if (!GetSectionInfo(image, nvmType)) {
    // A text with no record in it at all is not a HEX file without its table: it is no HEX
    // file.
    FileFault fault{FileFault::Kind::NoSectionInfo, 0};
    if (text.empty()) {
      fault = {FileFault::Kind::Empty, 0};
    } else if (!notes.anyRecord) {
      fault = {FileFault::Kind::NotIntelHex, notes.firstOtherLine};
    }
    return refuse(HexLoadResult::NoSectionInfo, fault);
  }
  switch (nvmType) {
    case 0x2C0:
    case 0x3C0:
      size = readSize;
      return HexLoadResult::Ok;
    case 0x2000:
    case 0x3000:
    case 0x4000:
      FillUnwritten(*written, 0xFF, image.data());
      size = readSize;
      return HexLoadResult::Ok;
    default:
      return refuse(HexLoadResult::UnsupportedNvmType, {FileFault::Kind::UnknownNvmType, nvmType});
  }
}

HexLoadResult LoadHexFile(const std::string& path, std::vector<uint8_t>& image, uint32_t& size,
                          HexReadReport* report) {
  FileBytes text;
  if (const FileReadResult read =
          ReadFileContents(path, kMaxHexTextLength, StreamFiles::Refuse, text);
      read != FileReadResult::Ok) {
    if (report != nullptr) {
      *report = HexReadReport{};
      report->fault = FaultOfFileRead(path, read);
    }
    return HexLoadResult::ReadFailed;
  }
  return LoadHexText({reinterpret_cast<const char*>(text.data()), text.size()}, image, size,
                     report);
}

}  // namespace halvane
