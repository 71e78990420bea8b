/*
 * Turns a firmware file into a FirmwareImage plus model and version texts, choosing the loader by
 * file kind. Container files bring both CRCs, model and version from their header and go out in
 * update mode 1. HEX and raw files are sent as read: both CRCs are computed over the image, and
 * model and version come from an identity block. Any failure releases the image. HEX failures keep
 * their own UpdateImageRead reasons; other failures become Unusable. The rest formats a HEX file's
 * out-of-window ranges for the log and rewrites container version texts.
 */
#include "firmware/update_image.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "firmware/container.h"
#include "firmware/crc32.h"
#include "firmware/firmware_file_kind.h"
#include "firmware/hex_file.h"
#include "firmware/identity_block.h"
#include "firmware/raw_file.h"

namespace halvane {
namespace {

// On failure the image is left as the loader left it; ReadUpdateImage releases it.
bool LoadContainerImage(const std::string& path, FirmwareImage& image, std::string& model,
                        std::string& version, FileFault& why) {
  ContainerHeader header;
  if (!LoadContainerFile(path, header, image.data, image.size, &why))
    return false;
  image.hasData = true;
  image.transferCrc = header.transferCrc;
  image.targetCrc = header.targetCrc;
  image.updateMode = 1;  // the payload goes out still exchanged; the bootloader restores it
  model = header.model;
  version = header.version;
  // Only container versions are normalised; identity-block texts are kept as they are read.
  NormalizeVersion(version);
  return true;
}

// Called only with a non-Ok result; Ok falls through to Unusable.
UpdateImageRead HexFailure(HexLoadResult result) {
  switch (result) {
    case HexLoadResult::UnsupportedNvmType:
      return UpdateImageRead::HexUnsupportedNvmType;
    case HexLoadResult::ReadFailed:
      return UpdateImageRead::HexReadFailed;
    case HexLoadResult::NoSectionInfo:
      return UpdateImageRead::HexNoSectionInfo;
    case HexLoadResult::DataPastSize:
      return UpdateImageRead::HexDataPastSize;
    case HexLoadResult::RecordsAfterCtrlZ:
      return UpdateImageRead::HexRecordsAfterCtrlZ;
    case HexLoadResult::Ok:
      break;
  }
  return UpdateImageRead::Unusable;
}

// HEX and raw images carry their model and version in an identity block, and are sent as they
// are, so both check values are the image's own CRC.
void FinishPlainImage(FirmwareImage& image, std::string& model, std::string& version) {
  image.hasData = true;
  image.updateMode = 0;
  image.transferCrc = image.targetCrc = Crc32(image.data.data(), image.size);
  // No identity block leaves model and version as ReadUpdateImage cleared them, empty.
  ReadIdentityBlock(image.data.data(), image.size, model, version);
}

}  // namespace

UpdateImageRead ReadUpdateImage(const std::string& path, FirmwareImage& image, std::string& model,
                                std::string& version, UpdateImageReport* report) {
  UpdateImageReport unused;
  // Binding to a local when no report is given lets every path below write to `out` without a null
  // check.
  UpdateImageReport& out = report != nullptr ? *report : unused;
  // Reset so that nothing from an earlier call survives into this report.
  out = UpdateImageReport{};
  model.clear();
  version.clear();
  switch (FirmwareFileKindOf(path)) {
    case FirmwareFileKind::Container:
      if (!LoadContainerImage(path, image, model, version, out.fault)) {
        image.Release();
        return UpdateImageRead::Unusable;
      }
      break;
    case FirmwareFileKind::IntelHex: {
      HexReadReport hex;
      const HexLoadResult result = LoadHexFile(path, image.data, image.size, &hex);
      // Copied before the result is tested, so a failed HEX read still reports why.
      out.fault = hex.fault;
      if (result != HexLoadResult::Ok) {
        image.Release();
        return HexFailure(result);
      }
      // The out-of-window data is taken only from a HEX read that succeeded.
      out.outside = std::move(hex.outside);
      FinishPlainImage(image, model, version);
      break;
    }
    case FirmwareFileKind::Raw:
      if (!LoadRawFile(path, image.data, image.size, &out.fault)) {
        image.Release();
        return UpdateImageRead::Unusable;
      }
      FinishPlainImage(image, model, version);
      break;
  }
  // The writer sends `size` bytes of `data`; an image that does not hold them is not one.
  if (image.data.size() < image.size) {
    image.Release();
    // A rejected image reports no out-of-window data either.
    out.outside = HexOutsideWindow{};
    return UpdateImageRead::Unusable;
  }
  return UpdateImageRead::Ok;
}

// Ranges are comma-separated, each padded to at least eight hex digits: first 0x20000 and last
// 0x2000F give "0x00020000-0x0002000F". The longest piece is ", " plus two 18-character 64-bit
// values and "-", 39 characters, so the 48-byte buffer never truncates.
std::string OutsideWindowRanges(const HexOutsideWindow& outside) {
  std::string text;
  char buffer[48];
  for (const HexOutsideWindow::Range& range : outside.ranges) {
    std::snprintf(buffer, sizeof buffer, "%s0x%08" PRIX64 "-0x%08" PRIX64, text.empty() ? "" : ", ",
                  range.first, range.last);
    text += buffer;
  }
  if (outside.moreRanges)
    text += ", ...";
  return text;
}

std::string OutsideWindowLine(const HexOutsideWindow& outside) {
  return std::to_string(outside.bytes) + " bytes of the file's data at " +
         OutsideWindowRanges(outside) + " lie beyond the 128 KiB image and are not sent";
}

// Trace "007.12": both zeros are followed by a digit, so both go, giving "7.12". The single dot is
// at 1, so insertAt becomes 3 and the result is "7.1.2".
void NormalizeVersion(std::string& version) {
  size_t zeros = 0;
  // A zero followed by '.' stops the loop, so "0.5" keeps its zero. A text of zeros alone, such as
  // "000", becomes empty.
  while (zeros < version.size() && version[zeros] == '0' &&
         (zeros + 1 >= version.size() || version[zeros + 1] != '.')) {
    ++zeros;
  }
  version.erase(0, zeros);

  const size_t dot = version.find('.');
  // No full stop, or more than one, leaves the text stripped of its zeros and nothing more.
  if (dot == std::string::npos || version.find('.', dot + 1) != std::string::npos)
    return;
  // Two characters after the full stop means behind the one character that follows it; in
  // UTF-8 that character may take several bytes.
  size_t insertAt = dot + 1;
  if (insertAt < version.size()) {
    ++insertAt;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are skipped to keep the new
    // full stop off a character boundary split.
    while (insertAt < version.size() && (static_cast<uint8_t>(version[insertAt]) & 0xC0) == 0x80) {
      ++insertAt;
    }
  }
  version.insert(insertAt, 1, '.');
}

}  // namespace halvane
