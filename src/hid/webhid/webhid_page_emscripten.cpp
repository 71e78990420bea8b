#include "hid/webhid/webhid_page_emscripten.h"

#include <emscripten.h>
#include <emscripten/threading.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

namespace halvane {

namespace {
std::atomic<WebHidBackend*> g_backend{nullptr};
}  // namespace

void AttachWebHidBackend(WebHidBackend* backend) {
  g_backend.store(backend);
}

// Each call only starts the page's promise; the answer comes back through webhid_open_done and
// webhid_write_done. StartOpen and StartClose wait for the main thread to take them, so the
// path handed over stays valid until the page has copied it.
void EmscriptenWebHidPage::StartOpen(const std::string& path, uint64_t request) {
  MAIN_THREAD_EM_ASM({ HalvaneHid.open(UTF8ToString($0), $1); }, path.c_str(),
                     static_cast<double>(request));
}

// Once per report of the update: this one does not wait for the main thread to take it. Its
// copies of the path and the bytes are the page's to free.
void EmscriptenWebHidPage::StartSend(const std::string& path, uint8_t reportId,
                                     std::span<const uint8_t> data, uint64_t request) {
  char* pathCopy = strdup(path.c_str());
  auto* bytes = static_cast<uint8_t*>(malloc(data.size()));
  if (pathCopy == nullptr || bytes == nullptr) {
    free(pathCopy);
    free(bytes);
    // Out of memory: the write is not started, and its limit runs out as for a lost report.
    return;
  }
  memcpy(bytes, data.data(), data.size());
  MAIN_THREAD_ASYNC_EM_ASM(
      {
        const path = UTF8ToString($0);
        const bytes = HEAPU8.slice($2, $2 + $3);
        _free($0);
        _free($2);
        HalvaneHid.send(path, $1, bytes, $4);
      },
      pathCopy, reportId, bytes, data.size(), static_cast<double>(request));
}

void EmscriptenWebHidPage::StartClose(const std::string& path) {
  MAIN_THREAD_EM_ASM({ HalvaneHid.close(UTF8ToString($0)); }, path.c_str());
}

}  // namespace halvane

// The page's reports, called by hid.js on the browser's main thread.
extern "C" {

EMSCRIPTEN_KEEPALIVE void webhid_device_added(const char* path, int vendorId, int productId,
                                              const char* productName, const uint16_t* usages,
                                              int collectionCount) {
  halvane::WebHidBackend* backend = halvane::g_backend.load();
  if (backend == nullptr)
    return;
  halvane::WebHidDeviceInfo device;
  device.path = path;
  device.vendorId = static_cast<uint16_t>(vendorId);
  device.productId = static_cast<uint16_t>(productId);
  device.productName = productName;
  for (int i = 0; i < collectionCount; ++i)
    device.collections.push_back({usages[2 * i], usages[2 * i + 1]});
  backend->DeviceAdded(std::move(device));
}

EMSCRIPTEN_KEEPALIVE void webhid_device_removed(const char* path) {
  if (halvane::WebHidBackend* backend = halvane::g_backend.load())
    backend->DeviceRemoved(path);
}

EMSCRIPTEN_KEEPALIVE void webhid_input(const char* path, int reportId, const uint8_t* data,
                                       int length) {
  if (halvane::WebHidBackend* backend = halvane::g_backend.load())
    backend->InputReport(path, static_cast<uint8_t>(reportId),
                         std::span<const uint8_t>(data, static_cast<size_t>(length)));
}

EMSCRIPTEN_KEEPALIVE void webhid_open_done(double request, int ok, int accessDenied) {
  if (halvane::WebHidBackend* backend = halvane::g_backend.load())
    backend->OpenDone(static_cast<uint64_t>(request), ok != 0, accessDenied != 0);
}

EMSCRIPTEN_KEEPALIVE void webhid_write_done(double request, int ok) {
  if (halvane::WebHidBackend* backend = halvane::g_backend.load())
    backend->WriteDone(static_cast<uint64_t>(request), ok != 0);
}

}  // extern "C"

extern "C" {

// The chooser's filters as WebHID takes them: [{vendorId, productId?, usagePage, usage}, ...].
EMSCRIPTEN_KEEPALIVE const char* webhid_chooser_filters() {
  static const std::string json = [] {
    std::string out = "[";
    for (const halvane::WebHidFilter& filter : halvane::WebHidChooserFilters()) {
      if (out.size() > 1)
        out += ",";
      out += "{\"vendorId\":" + std::to_string(filter.vendorId);
      if (filter.productId)
        out += ",\"productId\":" + std::to_string(*filter.productId);
      out += ",\"usagePage\":" + std::to_string(filter.usage.usagePage) +
             ",\"usage\":" + std::to_string(filter.usage.usage) + "}";
    }
    return out + "]";
  }();
  return json.c_str();
}

}  // extern "C"
