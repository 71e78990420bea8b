// The emulated keyboard inside the module, for the page's "Try it without a keyboard" mode and
// its tests: page/sim_hid.js makes a stand-in for navigator.hid from these calls, and the page
// then runs its WebHID backend over it as over a real keyboard. Everything here is called on
// the browser's main thread.
#include <emscripten.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "base/clock.h"
#include "hid/sim/simulated_bus.h"
#include "hid/sim/simulation_settings.h"

namespace halvane {
namespace {

// What a stand-in write may take: the emulated keyboard's own latency, not a device's.
constexpr std::chrono::milliseconds kWriteLimit{100};

struct SimBridge {
  std::unique_ptr<SimulatedBus> bus;
  std::map<int, std::shared_ptr<HidConnection>> connections;
  int nextHandle = 1;
  std::string text;  // what the last call returned, valid until the next
};

SimBridge& Bridge() {
  static SimBridge bridge;
  return bridge;
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20)
      out += c;
  }
  return out + "\"";
}

}  // namespace
}  // namespace halvane

extern "C" {

// Starts the bus with one keyboard as `--simulate=SETTINGS` describes it. Returns "" or the
// reason the settings were refused.
EMSCRIPTEN_KEEPALIVE const char* sim_start(const char* settings) {
  halvane::SimBridge& bridge = halvane::Bridge();
  std::string error;
  const std::optional<halvane::SimulationSettings> parsed =
      halvane::ParseSimulationSettings(settings, &error);
  if (!parsed) {
    bridge.text = error;
    return bridge.text.c_str();
  }
  bridge.connections.clear();
  bridge.bus = halvane::MakeSimulatedBus(*parsed, halvane::SystemClock::Instance());
  (void)bridge.bus->StartNotifications();
  bridge.text.clear();
  return bridge.text.c_str();
}

// The interfaces on the bus now, as JSON: [{path, vendorId, productId, productName,
// collections: [[usagePage, usage], ...]}, ...].
EMSCRIPTEN_KEEPALIVE const char* sim_devices() {
  halvane::SimBridge& bridge = halvane::Bridge();
  std::string json = "[";
  if (bridge.bus) {
    for (const halvane::HidInterfaceSlot& slot :
         bridge.bus->ListInterfaces().value_or(std::vector<halvane::HidInterfaceSlot>{})) {
      const std::optional<halvane::HidDescription> description = bridge.bus->Describe(slot.path);
      if (!slot.ok || !description)
        continue;
      if (json.size() > 1)
        json += ",";
      json += "{\"path\":" + halvane::Quoted(slot.path) +
              ",\"vendorId\":" + std::to_string(description->vendorId) +
              ",\"productId\":" + std::to_string(description->productId) +
              ",\"productName\":" + halvane::Quoted(description->productString) +
              ",\"collections\":[";
      for (size_t i = 0; i < description->collections.size(); ++i) {
        json += (i ? ",[" : "[") + std::to_string(description->collections[i].usagePage) + "," +
                std::to_string(description->collections[i].usage) + "]";
      }
      json += "]}";
    }
  }
  bridge.text = json + "]";
  return bridge.text.c_str();
}

// The arrivals and removals that have come due: [["add"|"remove", path], ...].
EMSCRIPTEN_KEEPALIVE const char* sim_events() {
  halvane::SimBridge& bridge = halvane::Bridge();
  std::string json = "[";
  if (bridge.bus) {
    for (const halvane::HidEvent& event : bridge.bus->ReadEvents()) {
      if (event.path.empty())
        continue;  // a registered handle's removal; the page registers none
      const char* kind = event.kind == halvane::HidEventKind::Arrival ? "add" : "remove";
      if (event.kind != halvane::HidEventKind::Arrival &&
          event.kind != halvane::HidEventKind::RemoveComplete)
        continue;
      if (json.size() > 1)
        json += ",";
      json += std::string("[\"") + kind + "\"," + halvane::Quoted(event.path) + "]";
    }
  }
  bridge.text = json + "]";
  return bridge.text.c_str();
}

// A handle (> 0), or 0 when the interface cannot be opened.
EMSCRIPTEN_KEEPALIVE int sim_open(const char* path) {
  halvane::SimBridge& bridge = halvane::Bridge();
  if (!bridge.bus)
    return 0;
  std::shared_ptr<halvane::HidConnection> connection = bridge.bus->Open(path);
  if (!connection)
    return 0;
  const int handle = bridge.nextHandle++;
  bridge.connections[handle] = std::move(connection);
  return handle;
}

EMSCRIPTEN_KEEPALIVE void sim_close(int handle) {
  halvane::SimBridge& bridge = halvane::Bridge();
  const auto it = bridge.connections.find(handle);
  if (it == bridge.connections.end())
    return;
  it->second->Close();
  bridge.connections.erase(it);
}

// Writes one report (report ID first, 33 bytes). 1 when it went out.
EMSCRIPTEN_KEEPALIVE int sim_write(int handle, const uint8_t* report) {
  halvane::SimBridge& bridge = halvane::Bridge();
  const auto it = bridge.connections.find(handle);
  if (it == bridge.connections.end())
    return 0;
  std::array<uint8_t, halvane::kReportSize> frame{};
  std::memcpy(frame.data(), report, frame.size());
  return it->second->Write(halvane::ConstReport(frame), halvane::kWriteLimit) ==
         halvane::IoStatus::Ok;
}

// Takes one input report into `report` (33 bytes) when one is ready: 1, else 0 (-1: the
// interface is gone). Never waits.
EMSCRIPTEN_KEEPALIVE int sim_read(int handle, uint8_t* report, int reportId) {
  halvane::SimBridge& bridge = halvane::Bridge();
  const auto it = bridge.connections.find(handle);
  if (it == bridge.connections.end())
    return -1;
  std::array<uint8_t, halvane::kReportSize> frame{};
  frame[0] = static_cast<uint8_t>(reportId);
  switch (it->second->Read(halvane::Report(frame), std::chrono::milliseconds(0))) {
    case halvane::IoStatus::Ok:
      std::memcpy(report, frame.data(), frame.size());
      return 1;
    case halvane::IoStatus::Timeout:
      return 0;
    case halvane::IoStatus::Failed:
      return -1;
  }
  return -1;
}

}  // extern "C"
