/*
 * Writes a whole file through ReplaceFileContents and says on stderr why a write failed.
 */
#include "cli/output_file.h"

#include "base/replace_file.h"
#include "cli/console_output.h"

namespace halvane::cli {

bool WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::string reason;
  if (ReplaceFileContents(
          path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
          SpecialTarget::WriteInto, &reason)) {
    return true;
  }
  // The reason is the text ReplaceFileContents filled in.
  Print(stderr, "halvane-flash: cannot write %s: %s\n", path.c_str(), reason.c_str());
  return false;
}

}  // namespace halvane::cli
