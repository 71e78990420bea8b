#pragma once

#include "hid/webhid/webhid_backend.h"

namespace halvane {

// The page's WebHID through its script (`HalvaneHid` in the page's hid.js). One backend per
// module: the page's answers, which come through the module's exports on the browser's main
// thread, go to the backend attached here.
class EmscriptenWebHidPage final : public WebHidPage {
 public:
  void StartOpen(const std::string& path, uint64_t request) override;
  void StartSend(const std::string& path, uint8_t reportId, std::span<const uint8_t> data,
                 uint64_t request) override;
  void StartClose(const std::string& path) override;
};

// The backend that receives the page's reports; null detaches it.
void AttachWebHidBackend(WebHidBackend* backend);

}  // namespace halvane
