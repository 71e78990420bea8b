/*
 * Reads a whole raw firmware file and gives its length as a 32-bit size, turning a failed read
 * into a FileFault when asked.
 */
#include "firmware/raw_file.h"

#include "base/file_contents.h"

namespace halvane {

bool LoadRawFile(const std::string& path, std::vector<uint8_t>& data, uint32_t& size,
                 FileFault* why) {
  if (const FileReadResult read = ReadFileContents(path, UINT32_MAX, StreamFiles::Refuse, data);
      read != FileReadResult::Ok) {
    if (why != nullptr)
      *why = FaultOfFileRead(path, read);
    return false;
  }
  // The UINT32_MAX limit passed to ReadFileContents keeps data.size() within 32 bits, so this cast
  // loses nothing.
  size = static_cast<uint32_t>(data.size());
  return true;
}

}  // namespace halvane
