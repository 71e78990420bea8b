/*
 * Forwards opens to the wrapped backend and latches any access refusal; later opens never reset
 * the flag.
 */
#include "cli/denial_recording_backend.h"

namespace halvane::cli {

std::shared_ptr<HidConnection> DenialRecordingBackend::Open(const std::string& path) {
  auto connection = inner_->Open(path);
  if (!connection && inner_->LastOpenDeniedAccess())
    anyDenied_ = true;
  return connection;
}

}  // namespace halvane::cli
