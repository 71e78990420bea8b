#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "hid/hid_backend.h"
#include "hid/sim/sim_faults.h"

namespace halvane {

inline constexpr uint16_t kSimVendorId = 0x2B71;
inline constexpr uint16_t kSimBootloaderProductId = 0xD000;

// The HID interfaces an emulated keyboard can show.
enum class SimInterfaceKind : uint8_t {
  Vendor,      // application firmware, collection 0x008C/0x01, report IDs 0xB2 out / 0xB1 in
  RawHid,      // application firmware, collection 0xFF60/0x61, unnumbered reports
  Bootloader,  // product 0xD000, collection 0x008C/0x01, report IDs 0xB2 out / 0xB1 in
};

// "vendor", "rawhid" or "bootloader", as the settings' mode key spells them.
[[nodiscard]] const char* SimInterfaceName(SimInterfaceKind kind);

// Which firmware the keyboard runs.
enum class SimStage : uint8_t {
  Application,
  Bootloader,
};

struct SimKeyboardConfig {
  std::string model = "HV-K75";             // identity text of the application and bootloader
  std::string version = "1.0.2";            // version text the application reports
  std::string bootloaderVersion = "1.0.0";  // version text the bootloader reports
  uint16_t productId = 0x0475;              // of the application firmware

  SimStage startStage = SimStage::Application;
  bool hasVendor = true;          // the application shows the vendor collection
  bool hasRawHid = false;         // the application shows the raw-HID collection
  bool asksForBootloader = true;  // the vendor collection asks to be switched before an update

  // Update protocol of the application's interfaces (those that update in place).
  uint8_t applicationMajor = 1;
  uint8_t applicationMinor = 1;
  // Update protocol of the bootloader. A bootloader that a keyboard is switched into speaks 1.0.
  uint8_t bootloaderMajor = 1;
  uint8_t bootloaderMinor = 0;
  uint8_t supportedModes = 0x01;  // update modes beyond 0 (0 is always accepted)

  // Text of the build-time reply (0x6F); nullopt: the firmware does not know the command.
  std::optional<std::string> buildTime = "2024-05-17 10:21:33";

  // Bytes the device can take; block writes beyond are refused (not written).
  uint32_t flashCapacity = 0x40000;

  // From the reply of EnterBootloader/EndUpdate to leaving the bus, and from leaving to
  // showing up in the other firmware.
  Clock::Duration detachDelay{10};
  Clock::Duration reattachDelay{300};

  SimFaults faults;
};

// One request as the device received it (a frame that passed every check).
struct SimRequestRecord {
  SimInterfaceKind interface = SimInterfaceKind::Vendor;
  uint8_t sequence = 0;
  std::vector<uint8_t> payload;  // the command code first
};

// What a test can see of a keyboard's insides.
struct SimKeyboardStatus {
  SimStage stage = SimStage::Application;
  bool attached = false;       // its interfaces are on the bus now
  std::string version;         // what the application reports
  uint8_t updateMode = 0;      // the last mode SetUpdateMode accepted
  std::vector<uint8_t> flash;  // the bytes written since the last BeginUpdate, in order
  uint32_t runningCrc = 0;     // the CRC register over `flash`
  uint32_t blockWrites = 0;    // block writes received since the last BeginUpdate
  bool verified = false;       // the last VerifyImage passed
  uint32_t badFrames = 0;      // reports that failed the frame checks (never answered)
  // The latest 65536 requests.
  std::vector<SimRequestRecord> requests;
};

// What the device does with one output report: the input reports it sends back (each with the
// delay, on top of the report latency, after which it can be read) and a change of firmware.
struct SimDeviceReaction {
  struct Reply {
    std::vector<uint8_t> report;  // kReportSize bytes, report ID first
    Clock::Duration delay{0};
  };
  enum class Transition : uint8_t {
    None,
    EnterBootloader,   // leave the bus, come back as the bootloader
    StartApplication,  // leave the bus, come back running the flashed image
    Pull,              // the cable is pulled now
  };
  std::vector<Reply> replies;
  Transition transition = Transition::None;
};

// The device side of the protocol for one keyboard: frame checks, the commands of the
// application firmware (vendor and raw-HID collections) and of the bootloader, the flash image
// and its running CRC. It knows nothing of time and the bus; SimulatedBus carries its replies
// and transitions out. Not thread-safe: the bus calls it under its lock.
class SimulatedKeyboard {
 public:
  explicit SimulatedKeyboard(SimKeyboardConfig config);

  [[nodiscard]] SimDeviceReaction HandleOutputReport(SimInterfaceKind interface,
                                                     ConstReport report);

  // The bus carried out a transition.
  void OnEnteredBootloader();
  void OnApplicationStarted();
  void OnAttachedChanged(bool attached) { attached_ = attached; }

  [[nodiscard]] SimStage stage() const { return stage_; }
  [[nodiscard]] const SimKeyboardConfig& config() const { return config_; }
  // Counting for the command faults starts again.
  void SetFaults(SimFaults faults);
  // The interfaces shown in the current stage.
  [[nodiscard]] std::vector<SimInterfaceKind> Interfaces() const;
  [[nodiscard]] SimKeyboardStatus Status() const;
  [[nodiscard]] uint16_t ProductId(SimInterfaceKind interface) const;
  [[nodiscard]] std::string ProductString(SimInterfaceKind interface) const;

 private:
  // One request that passed the frame checks.
  struct Request {
    SimInterfaceKind interface = SimInterfaceKind::Vendor;
    uint8_t sequence = 0;
    bool resendSequence = false;   // its sequence byte is the one a resend of the last frame has
    std::vector<uint8_t> payload;  // the command code first

    [[nodiscard]] uint8_t command() const { return payload[0]; }
    // Marker, sequence and command echo: the start of every reply.
    [[nodiscard]] std::vector<uint8_t> ReplyHeader() const;
  };
  // What the firmware makes of one request: its reply payload and a change of firmware.
  struct Outcome {
    std::vector<uint8_t> reply;
    SimDeviceReaction::Transition transition = SimDeviceReaction::Transition::None;
  };
  struct FaultHits;

  [[nodiscard]] std::optional<Request> Receive(SimInterfaceKind interface, ConstReport report);
  [[nodiscard]] FaultHits CountCommandFaults(SimInterfaceKind interface, uint8_t command);
  // Runs the command's handler; `refuse`: a fault makes the firmware refuse the request.
  [[nodiscard]] Outcome CarryOut(const Request& request, bool refuse);
  [[nodiscard]] SimDeviceReaction Answer(const Request& request, const FaultHits& hits,
                                         Outcome outcome);

  // One handler per command.
  [[nodiscard]] Outcome UnknownCommand(const Request& request) const;
  [[nodiscard]] Outcome QueryDeviceInfo(const Request& request) const;
  [[nodiscard]] Outcome QueryDfuInfo(const Request& request) const;
  [[nodiscard]] Outcome SetUpdateMode(const Request& request, bool refuse);
  [[nodiscard]] Outcome BeginUpdate(const Request& request, bool refuse);
  [[nodiscard]] Outcome WriteBlock(const Request& request, bool refuse);
  [[nodiscard]] Outcome VerifyImage(const Request& request, bool refuse);
  [[nodiscard]] Outcome EndUpdate(const Request& request, bool refuse);
  [[nodiscard]] Outcome EnterBootloader(const Request& request, bool refuse);
  [[nodiscard]] Outcome QueryBuildTime(const Request& request) const;

  [[nodiscard]] bool UpdatesInPlace(SimInterfaceKind interface) const;
  [[nodiscard]] bool Knows(SimInterfaceKind interface, uint8_t command) const;
  [[nodiscard]] uint8_t Minor(SimInterfaceKind interface) const;
  void Garble(const FaultHits& hits, uint8_t command, size_t base,
              std::vector<uint8_t>& reply) const;
  [[nodiscard]] std::vector<uint8_t> Noise(uint8_t reportId);
  [[nodiscard]] std::vector<uint8_t> RestoredImage() const;
  void BeginTransfer();

  SimKeyboardConfig config_;
  SimStage stage_;
  bool attached_ = true;
  std::string version_;
  std::string flashedVersion_;  // what the application reports once the flashed image runs
  uint8_t bootloaderMajor_;
  uint8_t bootloaderMinor_;
  uint8_t updateMode_ = 0;
  bool begun_ = false;
  bool verified_ = false;
  std::vector<uint8_t> flash_;
  uint32_t runningCrc_ = 0xFFFFFFFF;
  uint32_t blockWrites_ = 0;
  uint8_t ownBlockCounter_ = 1;
  // The last block written, so that a resend of it replaces it instead of adding to it.
  bool hasLastBlock_ = false;
  uint32_t lastBlockStart_ = 0;
  uint32_t crcBeforeLastBlock_ = 0xFFFFFFFF;
  uint8_t lastBlockIndex_ = 0;
  uint8_t lastOwnCounter_ = 0;
  // The host's sequence counter as this device can infer it: a resend carries one less than
  // the value that a new frame would carry. Without the resend flag of minor version 1 that is
  // all a device has to go by, and it cannot tell a resend from a new block that follows a
  // request lost on the way. The emulated faults lose replies; a request is lost only when the
  // latency is beyond the writer's limit, and then every request is.
  std::optional<uint8_t> hostCounter_;
  uint32_t badFrames_ = 0;
  std::deque<SimRequestRecord> requests_;
  // Requests each command fault has counted, by its place in faults.commandFaults.
  std::vector<uint32_t> commandFaultSeen_;
  uint32_t noiseState_;
};

}  // namespace halvane
