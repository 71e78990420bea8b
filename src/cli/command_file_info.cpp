/*
 * Carries out the inspect command. ReadUpdateImage turns the file into the image an update would
 * send and fills in the model, the version and a report. When reading fails, the lines an update
 * would log go to stderr and the command fails. Otherwise the image's bytes are written to the
 * --dump file if one was asked for, and the result goes to standard output as one JSON object or
 * as a labelled summary. The exit status also fails when standard output cannot be flushed.
 */
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/console_output.h"
#include "cli/exit_status.h"
#include "cli/json_object_writer.h"
#include "cli/log_line_printer.h"
#include "cli/output_file.h"
#include "cli/terminal.h"
#include "firmware/file_fault.h"
#include "firmware/firmware_file_kind.h"
#include "firmware/update_image.h"
#include "messaging/log_line_record.h"
#include "protocol/update_image_preparation.h"

namespace halvane::cli {
namespace {

// These are the short kind names used in the JSON object; a value outside the enum also comes out
// as "raw".
const char* KindName(FirmwareFileKind kind) {
  switch (kind) {
    case FirmwareFileKind::Container:
      return "container";
    case FirmwareFileKind::IntelHex:
      return "hex";
    case FirmwareFileKind::Raw:
      return "raw";
  }
  return "raw";
}

void PrintSummary(const std::string& path, FirmwareFileKind kind, const FirmwareImage& image,
                  const std::string& model, const std::string& version,
                  const HexOutsideWindow& outside) {
  // Starts as the raw text, and each known kind then replaces it.
  const char* kindText = "raw binary image";
  if (kind == FirmwareFileKind::Container)
    kindText = "firmware container";
  if (kind == FirmwareFileKind::IntelHex)
    kindText = "Intel HEX file";
  // An empty model or version is shown as "(none)", and any other text is made safe for the
  // terminal before printing.
  const auto orNone = [](const std::string& text) {
    return text.empty() ? std::string("(none)") : SanitizeForTerminal(text);
  };
  Print(stdout, "File:          %s\n", SanitizeForTerminal(path).c_str());
  Print(stdout, "Kind:          %s\n", kindText);
  Print(stdout, "Model:         %s\n", orNone(model).c_str());
  Print(stdout, "Version:       %s\n", orNone(version).c_str());
  Print(stdout, "Image size:    %u bytes\n", image.size);
  Print(stdout, "Transfer CRC:  0x%08x\n", image.transferCrc);
  Print(stdout, "Target CRC:    0x%08x\n", image.targetCrc);
  // Update mode 1 gets a note that the data is sent in the container's stored form.
  Print(stdout, "Update mode:   %u%s\n", image.updateMode,
        image.updateMode == 1 ? " (sent in the container's stored form)" : "");
  // The "Not sent" line appears only when the file holds bytes outside the image window.
  if (outside.bytes != 0) {
    Print(stdout, "Not sent:      %llu bytes beyond the 128 KiB image, at %s\n",
          static_cast<unsigned long long>(outside.bytes), OutsideWindowRanges(outside).c_str());
  }
}

}  // namespace

int RunInspect(const CliOptions& options) {
  // Assumes the parser has supplied the file operand; the list must not be empty.
  const std::string& path = options.operands.front();
  FirmwareImage image;
  std::string model;
  std::string version;
  UpdateImageReport report;
  const UpdateImageRead read = ReadUpdateImage(path, image, model, version, &report);
  if (read != UpdateImageRead::Ok) {
    // The lines an update would log; on stderr, so that standard output carries nothing but
    // the result.
    const LogLinePrinter printer(stderr, DescribeTerminal(stderr).colour);
    for (const std::string& text : UpdateImageFailureLines(read))
      printer.Print(LogLine{true, kLogColorRed, text});
    // The last line names the fault from the report, in the default colour.
    printer.Print(LogLine{true, kLogColorDefault, FileFaultLine(path, report.fault)});
    return kExitFailure;
  }

  // The dump is written before any output, so a failed write ends the command with no summary
  // printed.
  if (!options.dumpImagePath.empty()) {
    // Only the first image.size bytes of the buffer are written.
    const std::span<const uint8_t> bytes(image.data.data(), image.size);
    if (!WriteOutputFile(options.dumpImagePath, bytes))
      return kExitFailure;
  }

  const FirmwareFileKind kind = FirmwareFileKindOf(path);
  if (options.json) {
    JsonObjectWriter json;
    json.AddString("kind", KindName(kind));
    json.AddNumber("size", image.size);
    json.AddNumber("transferCrc", image.transferCrc);
    json.AddNumber("targetCrc", image.targetCrc);
    json.AddNumber("updateMode", image.updateMode);
    json.AddString("model", model);
    json.AddString("version", version);
    // notSentBytes is always present, as 0 when nothing lies outside the window, while the ranges
    // appear only when it is not 0.
    json.AddNumber("notSentBytes", report.outside.bytes);
    if (report.outside.bytes != 0)
      json.AddString("notSentRanges", OutsideWindowRanges(report.outside));
    Print(stdout, "%s\n", json.Finish().c_str());
  } else {
    PrintSummary(path, kind, image, model, version, report.outside);
  }
  // A failed flush, for example to a closed pipe, turns an otherwise good result into a failure.
  return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
}

}  // namespace halvane::cli
