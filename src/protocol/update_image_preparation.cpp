/*
 * Turns the result of reading an update file into the log lines a user sees, and runs the update's
 * file step. ReadUpdateImage fills the image, model and version. A failure is logged line by line
 * and returns false. Success sets the window's progress range from the image size.
 */
#include "protocol/update_image_preparation.h"

#include "firmware/file_fault.h"
#include "messaging/log_line_record.h"
#include "messaging/log_senders.h"
#include "messaging/main_window_link.h"
#include "messaging/window_messages.h"

namespace halvane {

std::vector<std::string> UpdateImageFailureLines(UpdateImageRead result) {
  std::vector<std::string> lines;
  switch (result) {
    case UpdateImageRead::Ok:
      return lines;
    case UpdateImageRead::HexUnsupportedNvmType:
      lines.emplace_back("Error:Unknown NVM type of hex file！");
      break;
    // A HEX file that would be flashed only in part is a file that cannot be read as it is.
    case UpdateImageRead::HexReadFailed:
    case UpdateImageRead::HexDataPastSize:
    case UpdateImageRead::HexRecordsAfterCtrlZ:
      lines.emplace_back("Error！Reading hex file failed!");
      break;
    case UpdateImageRead::HexNoSectionInfo:
      lines.emplace_back("Error: Get section information failed!");
      break;
    // Unusable has no reader line of its own, so it gives only the closing line below.
    case UpdateImageRead::Unusable:
      break;
  }
  // Every failure ends with this line, and Ok has already returned with none; HexReadFailed, for
  // example, gives two lines, the reader's line first.
  lines.emplace_back("Failed to open file！");
  return lines;
}

bool PrepareUpdateImage(const std::string& path, FirmwareImage& image, std::string& model,
                        std::string& version, MainWindowLink& window, std::string* faultLine) {
  UpdateImageReport report;
  const UpdateImageRead result = ReadUpdateImage(path, image, model, version, &report);
  if (result != UpdateImageRead::Ok) {
    for (const std::string& line : UpdateImageFailureLines(result))
      SendLogLine(window, kLogColorRed, "%s", line.c_str());
    const std::string reason = FileFaultLine(path, report.fault);
    SendLogLine(window, kLogColorDefault, "%s", reason.c_str());
    if (faultLine != nullptr)
      *faultLine = reason;
    return false;
  }
  // A nonzero count of bytes outside the window is only a blue note; the read still counts as a
  // success.
  if (report.outside.bytes != 0)
    SendLogLine(window, kLogColorBlue, "%s", OutsideWindowLine(report.outside).c_str());
  (void)window.Send(WM_UPGRADE_PROGRESS, kProgressSetRange, static_cast<int64_t>(image.size));
  return true;
}

}  // namespace halvane
