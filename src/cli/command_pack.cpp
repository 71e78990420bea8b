/*
 * Carries out the pack command. The input file is read, up to kLargestInput bytes, and wrapped in
 * a container with the given model and version, which is then written out. Only after the file is
 * written come the warnings on stderr: about a text input, a missing identity block, a version
 * different from the image's own, and a version that an update shows normalised. Text that cannot
 * go into the container gives the usage status, while read, size and write errors give a failure.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_contents.h"
#include "cli/commands.h"
#include "cli/console_output.h"
#include "cli/exit_status.h"
#include "cli/output_file.h"
#include "cli/terminal.h"
#include "firmware/container.h"
#include "firmware/file_fault.h"
#include "firmware/identity_block.h"
#include "firmware/update_image.h"

namespace halvane::cli {
namespace {

// A container's payload size is a 32-bit field, and readers refuse files of 4 GiB or more.
constexpr uint32_t kLargestInput = 0xFFFFFFFF;

// The container's version is what an update shows before writing; afterwards the keyboard
// reports the version of the image's identity block. A container whose two versions differ,
// or whose image has none, makes a completed update look wrong (or unconfirmable).
void WarnAboutIdentity(const std::string& inputPath, const std::vector<uint8_t>& payload,
                       const std::string& version) {
  const std::string shownPath = SanitizeForTerminal(inputPath);
  // A text file gets this warning alone; its identity block is not looked for.
  if (LooksLikeText(payload)) {
    Print(stderr, "halvane-flash: warning: %s is a text file, not a firmware image\n",
          shownPath.c_str());
    return;
  }
  // The read was limited to kLargestInput bytes, which keeps the size within 32 bits.
  const auto size = static_cast<uint32_t>(payload.size());
  if (!HasIdentityBlock(payload.data(), size)) {
    Print(stderr,
          "halvane-flash: warning: %s has no identity block (the \"DVFWID\" marker with the "
          "model and version); after an update the keyboard cannot report the new version\n",
          shownPath.c_str());
    return;
  }
  std::string imageModel;
  std::string imageVersion;
  ReadIdentityBlock(payload.data(), size, imageModel, imageVersion);
  std::string normalized = version;
  NormalizeVersion(normalized);
  // The warning is given only when the image's version matches neither the given text nor its
  // normalised form.
  if (imageVersion != version && imageVersion != normalized) {
    Print(stderr,
          "halvane-flash: warning: --version is \"%s\" but the image's identity block says "
          "\"%s\"; after an update the keyboard reports \"%s\"\n",
          SanitizeForTerminal(version).c_str(), SanitizeForTerminal(imageVersion).c_str(),
          SanitizeForTerminal(imageVersion).c_str());
  }
}

}  // namespace

int RunPack(const CliOptions& options) {
  // Assumes the parser has supplied two operands and both --model and --version; the options are
  // dereferenced without a check.
  const std::string& inputPath = options.operands[0];
  const std::string& outputPath = options.operands[1];
  const std::string& model = *options.model;
  const std::string& version = *options.version;

  std::vector<uint8_t> payload;
  // A missing file and one that cannot be opened share one message.
  switch (ReadFileContents(inputPath, kLargestInput, StreamFiles::Read, payload)) {
    case FileReadResult::Ok:
      break;
    case FileReadResult::Missing:
    case FileReadResult::OpenFailed:
      Print(stderr, "halvane-flash: cannot open %s\n", inputPath.c_str());
      return kExitFailure;
    case FileReadResult::TooLarge:
      Print(stderr, "halvane-flash: %s is too large for a container\n", inputPath.c_str());
      return kExitFailure;
    case FileReadResult::ReadFailed:
      Print(stderr, "halvane-flash: cannot read %s\n", inputPath.c_str());
      return kExitFailure;
  }

  std::vector<uint8_t> file;
  // Text problems come from the command's own options, so they give the usage status rather than a
  // failure.
  switch (BuildContainerFile(model, version, payload, file)) {
    case ContainerBuildResult::Ok:
      break;
    case ContainerBuildResult::TextTooLong:
      WriteText(stderr,
                "halvane-flash: --model and --version are at most 255 bytes (Windows-1252)\n");
      return kExitUsage;
    case ContainerBuildResult::TextNotRepresentable:
      WriteText(stderr,
                "halvane-flash: --model and --version must be text that Windows-1252 can store, "
                "without zero characters\n");
      return kExitUsage;
    case ContainerBuildResult::PayloadTooLarge:
      Print(stderr, "halvane-flash: %s is too large for a container\n", inputPath.c_str());
      return kExitFailure;
  }

  // The file is written before any warning, so a warning never keeps the container from being
  // written.
  if (!WriteOutputFile(outputPath, file))
    return kExitFailure;
  WarnAboutIdentity(inputPath, payload, version);

  // The container keeps the text as given; the update shows a container's version normalised.
  std::string shown = version;
  NormalizeVersion(shown);
  // The note appears only when normalising changes the text given.
  if (shown != version) {
    Print(stderr, "halvane-flash: note: an update will show this version as \"%s\"\n",
          SanitizeForTerminal(shown).c_str());
  }
  Print(stdout, "Wrote %s: model %s, version %s, %zu bytes of firmware\n",
        SanitizeForTerminal(outputPath).c_str(), SanitizeForTerminal(model).c_str(),
        SanitizeForTerminal(version).c_str(), payload.size());
  // The exit status fails when the success line cannot be flushed.
  return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
}

}  // namespace halvane::cli
