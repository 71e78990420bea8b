#include "cli/denial_recording_backend.h"

namespace halvane::cli {

std::optional<HidDescription> DenialRecordingBackend::Describe(const std::string& path) {
  auto description = inner_->Describe(path);
  if (!description && inner_->LastOpenDeniedAccess())
    anyDenied_ = true;
  return description;
}

std::shared_ptr<HidConnection> DenialRecordingBackend::Open(const std::string& path) {
  auto connection = inner_->Open(path);
  if (!connection && inner_->LastOpenDeniedAccess())
    anyDenied_ = true;
  return connection;
}

}  // namespace halvane::cli
