/*
 * Emulates the device side of a keyboard's update protocol for tests. Each output report runs
 * through HandleOutputReport: Receive checks and logs the frame and tracks the host's sequence
 * counter, CountCommandFaults works out which configured faults hit this request, CarryOut runs
 * one handler per command against the flash image, CRC register and update flags, and Answer
 * encodes the reply and lets the faults drop, delay, cut, garble or replace it. Handlers return a
 * Transition that the caller carries out and then reports back through OnEnteredBootloader or
 * OnApplicationStarted. A transfer needs BeginUpdate before WriteBlock, and a passing VerifyImage
 * before EndUpdate.
 */
#include "hid/sim/simulated_keyboard.h"

#include <algorithm>
#include <span>

#include "base/code_page.h"
#include "base/little_endian.h"
#include "firmware/identity_block.h"
#include "hid/sim/device_commands.h"
#include "hid/sim/device_crc32.h"
#include "hid/sim/device_frame.h"

namespace halvane {

// Gives each interface kind the spelling that the deny and mute values are matched against. The
// empty string is returned only for a value outside the enum.
const char* SimInterfaceName(SimInterfaceKind kind) {
  switch (kind) {
    case SimInterfaceKind::Vendor:
      return "vendor";
    case SimInterfaceKind::RawHid:
      return "rawhid";
    case SimInterfaceKind::Bootloader:
      return "bootloader";
  }
  return "";
}

namespace {

constexpr uint8_t kStatusOk = 0x00;
constexpr uint8_t kStatusRefused = 0x01;
constexpr uint8_t kStatusUnknownCommand = 0xFF;

// These are the widths of the fixed text fields in the replies. kMaxBlock is the most data bytes
// one block write may carry, and kMaxRequestsKept caps the request log that Status copies out.
constexpr size_t kIdentityField = 10;
constexpr size_t kVersionField = 20;
constexpr size_t kBuildTimeField = 23;
constexpr size_t kMaxBlock = 16;
constexpr size_t kMaxRequestsKept = 1 << 16;

// Block writes answer at fixed report positions whatever the collection.
constexpr size_t kBlockEchoAt = 11;
// The CRC register follows as four little-endian bytes at positions 12 to 15. Positions count
// within the report, so a reply payload needs 16 minus its base bytes to reach them.
constexpr size_t kBlockCrcAt = 12;

bool IsRawHid(SimInterfaceKind interface) {
  return interface == SimInterfaceKind::RawHid;
}

// Sequence numbers run from 1 to 255 and wrap past 0: after 255 comes 1, and before 1 comes 255,
// so 0 is never a successor.
uint8_t NextSequence(uint8_t sequence) {
  return sequence == 255 ? 1 : sequence + 1;
}
uint8_t PreviousSequence(uint8_t sequence) {
  return sequence == 1 ? 255 : sequence - 1;
}

// Appends `text` in the 8-bit code page as a field of `width` bytes, zero-padded and cut.
void AppendField(std::vector<uint8_t>& out, const std::string& text, size_t width) {
  const std::string bytes = Utf8ToAnsi(text);
  for (size_t i = 0; i < width; ++i)
    out.push_back(i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0);
}

// Exchanges the two halves of a byte, so 0xAB becomes 0xBA; applying it twice gives the byte back.
uint8_t SwapNibbles(uint8_t byte) {
  return static_cast<uint8_t>((byte << 4) | (byte >> 4));
}

using Transition = SimDeviceReaction::Transition;

// Any fixed start works; a fixed one makes every noisy run the same.
constexpr uint32_t kNoiseSeed = 0x9E3779B9;

// Where a reply says whether the command was carried out; queries have no such byte.
std::optional<size_t> StatusAt(uint8_t command) {
  switch (command) {
    case kQueryDeviceInfo:
    case kQueryDfuInfo:
    case kQueryBuildTime:
      return std::nullopt;
    // VerifyImage puts a zero byte before its status, so its status sits one place further than
    // that of the other commands.
    case kVerifyImage:
      return 4;
    default:
      return 3;
  }
}

}  // namespace

// Collects everything that the command faults hitting one request ask for. Flags combine by or,
// the earliest dropped report wins, and delays add up.
struct SimulatedKeyboard::FaultHits {
  bool pull = false;
  bool pullAfter = false;
  bool refuse = false;
  uint8_t dropFrom = 0;  // the first report lost, from 1; 0: none
  bool noise = false;
  bool cut = false;
  bool wrongEcho = false;
  bool wrongStatus = false;
  bool wrongCrc = false;
  // One delay fault: reports from `fromReport` on are held back by `by`.
  struct Late {
    uint8_t fromReport = 1;
    Clock::Duration by{0};
  };
  std::vector<Late> delays;

  // `report` counts from 1.
  [[nodiscard]] bool Dropped(size_t report) const { return dropFrom != 0 && report >= dropFrom; }
  // Sums every delay that starts at or before `report`. For example, a delay from report 1 by 5
  // and one from report 2 by 10 give report 1 a delay of 5 and report 2 a delay of 15.
  [[nodiscard]] Clock::Duration DelayOf(size_t report) const {
    Clock::Duration delay{0};
    for (const Late& late : delays)
      if (report >= late.fromReport)
        delay += late.by;
    return delay;
  }
};

// The flashed version starts as the configured one, so an application start without a successful
// EndUpdate keeps reporting it. The noise generator starts from the fixed seed.
SimulatedKeyboard::SimulatedKeyboard(SimKeyboardConfig config)
    : config_(std::move(config)),
      stage_(config_.startStage),
      version_(config_.version),
      flashedVersion_(config_.version),
      bootloaderMajor_(config_.bootloaderMajor),
      bootloaderMinor_(config_.bootloaderMinor),
      noiseState_(kNoiseSeed) {}

// Replacing the faults clears every per-fault counter and restarts the noise sequence, so a fault
// list behaves the same whenever it is installed.
void SimulatedKeyboard::SetFaults(SimFaults faults) {
  config_.faults = std::move(faults);
  commandFaultSeen_.clear();
  noiseState_ = kNoiseSeed;
}

// Counts this request for every fault aimed at its command, and at its interface if the fault
// names one, then collects the faults whose schedule hits now. A fault fires on the from-th
// matching request and on every `every`-th one after it, at most `count` times when count is
// nonzero. With from 3, every 2 and count 2, it fires on the 3rd and 5th requests and never again.
SimulatedKeyboard::FaultHits SimulatedKeyboard::CountCommandFaults(SimInterfaceKind interface,
                                                                   uint8_t command) {
  const std::vector<SimCommandFault>& faults = config_.faults.commandFaults;
  // A longer fault list grows the counter list; existing counts stay.
  commandFaultSeen_.resize(faults.size(), 0);
  FaultHits hits;
  for (size_t i = 0; i < faults.size(); ++i) {
    const SimCommandFault& fault = faults[i];
    if (fault.command != command || (fault.interface && *fault.interface != interface))
      continue;
    const uint32_t seen = ++commandFaultSeen_[i];
    if (seen < fault.from)
      continue;
    // An `every` of 0 is taken as 1, so the fault fires on each request from `from` on.
    const uint32_t every = std::max<uint32_t>(fault.every, 1);
    const uint32_t step = seen - fault.from;
    if (step % every != 0 || (fault.count != 0 && step / every >= fault.count))
      continue;
    // Report numbers count from 1, so a fault's 0 means the first report.
    const uint8_t fromReport = std::max<uint8_t>(fault.fromReport, 1);
    switch (fault.kind) {
      case SimReplyFault::Pull:
        hits.pull = true;
        break;
      case SimReplyFault::PullAfter:
        hits.pullAfter = true;
        break;
      case SimReplyFault::Drop:
        // When several drop faults hit, the earliest report is kept, since everything from it on
        // is lost anyway.
        hits.dropFrom = hits.dropFrom == 0 ? fromReport : std::min(hits.dropFrom, fromReport);
        break;
      case SimReplyFault::Delay:
        hits.delays.push_back({fromReport, fault.delay});
        break;
      case SimReplyFault::Noise:
        hits.noise = true;
        break;
      case SimReplyFault::Short:
        hits.cut = true;
        break;
      case SimReplyFault::WrongEcho:
        hits.wrongEcho = true;
        break;
      case SimReplyFault::WrongStatus:
        hits.wrongStatus = true;
        break;
      case SimReplyFault::WrongCrc:
        hits.wrongCrc = true;
        break;
      case SimReplyFault::Refuse:
        hits.refuse = true;
        break;
    }
  }
  return hits;
}

// `reply` is the payload as the firmware composed it, `base` where it starts in the report.
void SimulatedKeyboard::Garble(const FaultHits& hits, uint8_t command, size_t base,
                               std::vector<uint8_t>& reply) const {
  const bool block = command == kWriteBlock && reply.size() >= kBlockCrcAt + 4 - base;
  if (hits.wrongEcho) {
    if (block)
      ++reply[kBlockEchoAt - base];
    else if (reply.size() > 2)
      reply[2] = static_cast<uint8_t>(command + 1);
  }
  // Queries have no status byte to falsify, and a reply too short for its status position is left
  // alone.
  if (hits.wrongStatus) {
    const std::optional<size_t> at = StatusAt(command);
    if (at && *at < reply.size())
      reply[*at] = kStatusRefused;
  }
  // Flipping the lowest bit of the CRC's first byte makes the reported register differ from the
  // one the host computes.
  if (hits.wrongCrc && block)
    reply[kBlockCrcAt - base] ^= 1;
}

// Builds a full report of pseudo-random bytes behind the right report ID, each byte taken from the
// top of the state after one step. The state carries over between calls and restarts only in
// SetFaults, so a run replays the same bytes.
std::vector<uint8_t> SimulatedKeyboard::Noise(uint8_t reportId) {
  std::vector<uint8_t> report(kReportSize);
  report[0] = reportId;
  for (size_t i = 1; i < report.size(); ++i) {
    // xorshift32: cheap, and never stuck at zero
    noiseState_ ^= noiseState_ << 13;
    noiseState_ ^= noiseState_ >> 17;
    noiseState_ ^= noiseState_ << 5;
    report[i] = static_cast<uint8_t>(noiseState_ >> 24);
  }
  return report;
}

// A keyboard in the bootloader shows only the bootloader interface. The application shows the
// vendor and raw-HID collections as configured, which may be none.
std::vector<SimInterfaceKind> SimulatedKeyboard::Interfaces() const {
  if (stage_ == SimStage::Bootloader)
    return {SimInterfaceKind::Bootloader};
  std::vector<SimInterfaceKind> interfaces;
  if (config_.hasVendor)
    interfaces.push_back(SimInterfaceKind::Vendor);
  if (config_.hasRawHid)
    interfaces.push_back(SimInterfaceKind::RawHid);
  return interfaces;
}

// The bootloader has its own product ID whatever product ID is configured.
uint16_t SimulatedKeyboard::ProductId(SimInterfaceKind interface) const {
  return interface == SimInterfaceKind::Bootloader ? kSimBootloaderProductId : config_.productId;
}

// With model HV-K75 this gives "Halvane HV-K75 Keyboard" on an application interface and "Halvane
// HV-K75 Bootloader" on the bootloader.
std::string SimulatedKeyboard::ProductString(SimInterfaceKind interface) const {
  return "Halvane " + config_.model +
         (interface == SimInterfaceKind::Bootloader ? " Bootloader" : " Keyboard");
}

// Returns a copy of the state for tests, with the request log copied out oldest first.
SimKeyboardStatus SimulatedKeyboard::Status() const {
  SimKeyboardStatus status;
  status.stage = stage_;
  status.attached = attached_;
  status.version = version_;
  status.updateMode = updateMode_;
  status.flash = flash_;
  status.runningCrc = runningCrc_;
  status.blockWrites = blockWrites_;
  status.verified = verified_;
  status.badFrames = badFrames_;
  status.requests.assign(requests_.begin(), requests_.end());
  return status;
}

// Tells whether this interface takes the update commands itself. A vendor collection that asks for
// the bootloader leaves the update to the bootloader.
bool SimulatedKeyboard::UpdatesInPlace(SimInterfaceKind interface) const {
  switch (interface) {
    case SimInterfaceKind::Bootloader:
    case SimInterfaceKind::RawHid:
      return true;
    case SimInterfaceKind::Vendor:
      return !config_.asksForBootloader;
  }
  return false;
}

// Decides whether the firmware behind an interface answers a command at all; anything else gets
// the unknown-command reply. The two queries work everywhere and the update commands only where
// UpdatesInPlace holds. The bootloader switch works only in the application, and the build-time
// query only in the application with a build time configured.
bool SimulatedKeyboard::Knows(SimInterfaceKind interface, uint8_t command) const {
  const bool bootloader = interface == SimInterfaceKind::Bootloader;
  switch (command) {
    case kQueryDeviceInfo:
    case kQueryDfuInfo:
      return true;
    case kSetUpdateMode:
    case kBeginUpdate:
    case kWriteBlock:
    case kVerifyImage:
    case kEndUpdate:
      return UpdatesInPlace(interface);
    case kEnterBootloader:
      return !bootloader;
    case kQueryBuildTime:
      return !bootloader && config_.buildTime.has_value();
    default:
      return false;
  }
}

// The minor version decides how WriteBlock reads its payload: 1 means a resend flag and a block
// index come before the data.
uint8_t SimulatedKeyboard::Minor(SimInterfaceKind interface) const {
  return interface == SimInterfaceKind::Bootloader ? bootloaderMinor_ : config_.applicationMinor;
}

// Order matters here. The frame is logged and its sequence tracked before any fault applies, and
// the onRequest hook sees the payload before the command runs. A Pull hit returns before CarryOut,
// so the command leaves no trace in the device state. A frame that fails the checks gets no reply
// and no transition.
SimDeviceReaction SimulatedKeyboard::HandleOutputReport(SimInterfaceKind interface,
                                                        ConstReport report) {
  const std::optional<Request> request = Receive(interface, report);
  if (!request)
    return {};
  if (config_.faults.onRequest)
    config_.faults.onRequest(request->payload);
  const FaultHits hits = CountCommandFaults(interface, request->command());
  if (hits.pull)
    return {{}, Transition::Pull};
  // Refuse faults reach the handler, which answers with its refused status. The other hits only
  // shape the reply in Answer.
  return Answer(*request, hits, CarryOut(*request, hits.refuse));
}

// Raw-HID reports carry no report ID, while the other collections use the numbered output ID.
std::optional<SimulatedKeyboard::Request> SimulatedKeyboard::Receive(SimInterfaceKind interface,
                                                                     ConstReport report) {
  std::optional<DeviceRequest> frame = ParseDeviceRequest(
      report, IsRawHid(interface) ? kReportIdUnnumbered : kOutputReportIdNumbered);
  // Only BeginUpdate and WriteBlock travel in type-1 frames; the firmware drops a frame whose
  // type does not fit its command, as it drops one that fails the checks.
  const bool typeFits = frame && (frame->type == 1) == (frame->payload[0] == kBeginUpdate ||
                                                        frame->payload[0] == kWriteBlock);
  if (!typeFits) {
    ++badFrames_;
    return std::nullopt;
  }
  // The log keeps the newest kMaxRequestsKept entries by dropping the oldest.
  if (requests_.size() == kMaxRequestsKept)
    requests_.pop_front();
  requests_.push_back({interface, frame->sequence, frame->payload});

  Request request;
  request.interface = interface;
  request.sequence = frame->sequence;
  // A frame counts as a resend when its sequence is the one before the counter. For example, after
  // frame 7 the counter is 8, and a second 7 matches PreviousSequence(8). Nothing counts as a
  // resend before the first frame or after a firmware change, since both leave the counter empty.
  request.resendSequence = hostCounter_ && request.sequence == PreviousSequence(*hostCounter_);
  request.payload = std::move(frame->payload);
  // After a new frame the counter moves to the sequence that follows it; after a resend it is set
  // to the resend's own sequence.
  hostCounter_ = request.resendSequence ? request.sequence : NextSequence(request.sequence);
  return request;
}

// Commands this interface does not take, even ones known elsewhere, get the unknown-command reply
// before the dispatch.
SimulatedKeyboard::Outcome SimulatedKeyboard::CarryOut(const Request& request, bool refuse) {
  if (!Knows(request.interface, request.command()))
    return UnknownCommand(request);
  switch (request.command()) {
    case kQueryDeviceInfo:
      return QueryDeviceInfo(request);
    case kQueryDfuInfo:
      return QueryDfuInfo(request);
    case kSetUpdateMode:
      return SetUpdateMode(request, refuse);
    case kBeginUpdate:
      return BeginUpdate(request, refuse);
    case kWriteBlock:
      return WriteBlock(request, refuse);
    case kVerifyImage:
      return VerifyImage(request, refuse);
    case kEndUpdate:
      return EndUpdate(request, refuse);
    case kEnterBootloader:
      return EnterBootloader(request, refuse);
    case kQueryBuildTime:
      return QueryBuildTime(request);
  }
  // This is not reached while Knows and this switch list the same commands.
  return UnknownCommand(request);
}

// The reply as it leaves the device, with what the faults do to it.
SimDeviceReaction SimulatedKeyboard::Answer(const Request& request, const FaultHits& hits,
                                            Outcome outcome) {
  // PullAfter comes after CarryOut has run, so the command's effect on the device stays but no
  // reply leaves.
  if (hits.pullAfter)
    return {{}, Transition::Pull};
  SimDeviceReaction reaction;
  reaction.transition = outcome.transition;
  // A lost first report loses the whole reply, but the firmware change that the command caused
  // still happens.
  if (hits.Dropped(1))
    return reaction;

  const bool raw = IsRawHid(request.interface);
  const uint8_t reportId = raw ? kReportIdUnnumbered : kInputReportIdNumbered;
  Garble(hits, request.command(), ReplyBase(raw), outcome.reply);
  std::vector<std::vector<uint8_t>> reports =
      EncodeDeviceReply(reportId, raw, request.sequence, outcome.reply);
  if (hits.cut) {
    // The report ends right after the echo; the host's transport fills the rest with zeros.
    std::fill(reports[0].begin() + static_cast<ptrdiff_t>(ReplyBase(raw) + 3), reports[0].end(), 0);
    reports.resize(1);
  }
  // Noise replaces every encoded report with a single random one that keeps only the report ID.
  if (hits.noise)
    reports = {Noise(reportId)};
  // Reports go out in order until the first dropped one, each with the delay summed for its
  // position.
  for (size_t i = 0; i < reports.size() && !hits.Dropped(i + 1); ++i)
    reaction.replies.push_back({std::move(reports[i]), hits.DelayOf(i + 1)});
  return reaction;
}

std::vector<uint8_t> SimulatedKeyboard::Request::ReplyHeader() const {
  return {kReplyMarker, sequence, command()};
}

SimulatedKeyboard::Outcome SimulatedKeyboard::UnknownCommand(const Request& request) const {
  std::vector<uint8_t> reply = request.ReplyHeader();
  // The status, then an empty field: whatever a host reads after the status of a command the
  // firmware does not know must not look like text.
  reply.push_back(kStatusUnknownCommand);
  reply.push_back(0);
  return {std::move(reply), Transition::None};
}

// After the header the layout is a zero byte, the 10-byte model field, two zero bytes and the
// 20-byte version field. The bootloader reports its own version, and a different model only when
// the bootloaderModel fault sets one. The application reports version_, which changes after an
// update.
SimulatedKeyboard::Outcome SimulatedKeyboard::QueryDeviceInfo(const Request& request) const {
  const bool bootloader = request.interface == SimInterfaceKind::Bootloader;
  std::vector<uint8_t> reply = request.ReplyHeader();
  reply.push_back(0);
  AppendField(reply,
              bootloader && config_.faults.bootloaderModel ? *config_.faults.bootloaderModel
                                                           : config_.model,
              kIdentityField);
  reply.push_back(0);
  reply.push_back(0);
  AppendField(reply, bootloader ? config_.bootloaderVersion : version_, kVersionField);
  return {std::move(reply), Transition::None};
}

// After the header the layout is a zero byte, the protocol major and minor, and the supported-mode
// mask, with a trailing 1 on an interface that does not update in place. The bootloader's major
// and minor become 1.0 after OnEnteredBootloader.
SimulatedKeyboard::Outcome SimulatedKeyboard::QueryDfuInfo(const Request& request) const {
  const SimInterfaceKind interface = request.interface;
  std::vector<uint8_t> reply = request.ReplyHeader();
  reply.push_back(0);
  reply.push_back(interface == SimInterfaceKind::Bootloader ? bootloaderMajor_
                                                            : config_.applicationMajor);
  reply.push_back(Minor(interface));
  reply.push_back(config_.supportedModes);
  // The request to be switched is one byte more; a reply without it asks for nothing.
  if (!UpdatesInPlace(interface))
    reply.push_back(1);
  return {std::move(reply), Transition::None};
}

// Accepts a mode only if every bit it sets is in supportedModes, so mode 0 always passes. With
// supportedModes 0x01, mode 0x01 is taken and 0x03 is refused, because 0x03 & ~0x01 leaves 0x02. A
// refused or too short request keeps the previous mode.
SimulatedKeyboard::Outcome SimulatedKeyboard::SetUpdateMode(const Request& request, bool refuse) {
  const std::vector<uint8_t>& payload = request.payload;
  const bool accepted =
      payload.size() >= 2 && !refuse && (payload[1] & ~config_.supportedModes) == 0;
  if (accepted)
    updateMode_ = payload[1];
  std::vector<uint8_t> reply = request.ReplyHeader();
  reply.push_back(accepted ? kStatusOk : kStatusRefused);
  return {std::move(reply), Transition::None};
}

// A refused BeginUpdate leaves any transfer in progress untouched.
SimulatedKeyboard::Outcome SimulatedKeyboard::BeginUpdate(const Request& request, bool refuse) {
  if (!refuse)
    BeginTransfer();
  std::vector<uint8_t> reply = request.ReplyHeader();
  reply.push_back(refuse ? kStatusRefused : kStatusOk);
  return {std::move(reply), Transition::None};
}

// Starts an empty image: it clears the flash, CRC register, write count and resend memory. It
// restarts the counters of per-transfer faults, so a fault aimed at the Nth block write counts
// within this transfer. The update mode stays as SetUpdateMode left it.
void SimulatedKeyboard::BeginTransfer() {
  begun_ = true;
  verified_ = false;
  flash_.clear();
  runningCrc_ = 0xFFFFFFFF;
  blockWrites_ = 0;
  ownBlockCounter_ = 1;
  hasLastBlock_ = false;
  const std::vector<SimCommandFault>& faults = config_.faults.commandFaults;
  for (size_t i = 0; i < commandFaultSeen_.size() && i < faults.size(); ++i)
    if (faults[i].perTransfer)
      commandFaultSeen_[i] = 0;
}

// Appends one block to the flash image and the CRC register. With minor version 1 the payload is
// command, resend flag, block index, data; otherwise it is command then data, and a resend is
// recognised only by its sequence. A resend rolls the image, register and own counter back to
// before the last block, so the block replaces that block instead of being added twice.
SimulatedKeyboard::Outcome SimulatedKeyboard::WriteBlock(const Request& request, bool refuse) {
  const std::vector<uint8_t>& payload = request.payload;
  const bool indexed = Minor(request.interface) == 1;
  const bool isResend = indexed ? payload.size() >= 3 && payload[1] != 0 && hasLastBlock_ &&
                                      payload[2] == lastBlockIndex_
                                : request.resendSequence && hasLastBlock_;
  // A refused resend rolls nothing back, so the last block stays in the image.
  if (isResend && !refuse) {
    flash_.resize(lastBlockStart_);
    runningCrc_ = crcBeforeLastBlock_;
    ownBlockCounter_ = lastOwnCounter_;
  }

  // Every write counts, refused ones included.
  ++blockWrites_;
  const size_t dataAt = indexed ? 3 : 1;
  // A block may carry 0 to kMaxBlock data bytes. A payload longer than that, or shorter than its
  // header, is refused and adds nothing.
  const bool shaped = payload.size() >= dataAt && payload.size() - dataAt <= kMaxBlock;
  const size_t count = shaped ? payload.size() - dataAt : 0;
  // A block that would take the image past flashCapacity is refused whole, not written in part.
  const bool fits = flash_.size() + count <= config_.flashCapacity;
  const uint8_t index = indexed && payload.size() >= 3 ? payload[2] : 0;

  uint8_t status = kStatusRefused;
  // The reply echoes the host's block index under minor version 1. Otherwise it echoes the
  // device's own counter, which counts accepted blocks from 1 and wraps as a uint8_t.
  const uint8_t echo = indexed ? index : ownBlockCounter_;
  // The state before this block is saved first, so that a resend of it can be undone.
  if (begun_ && shaped && fits && !refuse) {
    status = kStatusOk;
    hasLastBlock_ = true;
    lastBlockStart_ = static_cast<uint32_t>(flash_.size());
    crcBeforeLastBlock_ = runningCrc_;
    lastBlockIndex_ = index;
    lastOwnCounter_ = ownBlockCounter_;
    ++ownBlockCounter_;
    flash_.insert(flash_.end(), payload.begin() + static_cast<ptrdiff_t>(dataAt), payload.end());
    runningCrc_ =
        DeviceCrc32Update(runningCrc_, std::span<const uint8_t>(payload).subspan(dataAt, count));
    // New data makes any earlier verification stale.
    verified_ = false;
  }

  const size_t base = ReplyBase(IsRawHid(request.interface));
  std::vector<uint8_t> reply = request.ReplyHeader();
  reply.push_back(status);
  // The reply is zero-padded up to the end of the CRC field, so the echo and the four
  // little-endian CRC bytes land at their report positions whatever the status.
  reply.resize(kBlockCrcAt + 4 - base, 0);
  reply[kBlockEchoAt - base] = echo;
  for (size_t i = 0; i < 4; ++i)
    reply[kBlockCrcAt - base + i] = static_cast<uint8_t>(runningCrc_ >> (8 * i));
  return {std::move(reply), Transition::None};
}

// Returns the image in its flashed form rather than as transferred; the target CRC the host sends
// is checked against this form.
std::vector<uint8_t> SimulatedKeyboard::RestoredImage() const {
  std::vector<uint8_t> image = flash_;
  // Update mode 1: the bytes arrive in the container's stored form, nibbles exchanged.
  if (updateMode_ & 0x01)
    std::transform(image.begin(), image.end(), image.begin(), SwapNibbles);
  return image;
}

// The payload is the command, then the CRC of the transferred bytes, then the CRC of the restored
// image, each 4 bytes little-endian. Both must match: the first against the running register, the
// second against a fresh CRC over RestoredImage started from 0xFFFFFFFF. A failure, a short
// payload or a missing BeginUpdate clears verified_, so EndUpdate is refused until a passing
// VerifyImage.
SimulatedKeyboard::Outcome SimulatedKeyboard::VerifyImage(const Request& request, bool refuse) {
  const std::vector<uint8_t>& payload = request.payload;
  bool good = false;
  if (begun_ && payload.size() >= 9 && !refuse) {
    const uint32_t transferCrc = ReadLe32(payload.data() + 1);
    const uint32_t targetCrc = ReadLe32(payload.data() + 5);
    const std::vector<uint8_t> image = RestoredImage();
    good = transferCrc == runningCrc_ && targetCrc == DeviceCrc32Update(0xFFFFFFFF, image);
  }
  verified_ = good;
  std::vector<uint8_t> reply = request.ReplyHeader();
  // A zero byte comes before the status, which is the position StatusAt expects.
  reply.push_back(0);
  reply.push_back(good ? kStatusOk : kStatusRefused);
  return {std::move(reply), Transition::None};
}

// Only a verified transfer can end. On the bootloader the new version takes effect when the
// application starts; on an application interface it takes effect at once.
SimulatedKeyboard::Outcome SimulatedKeyboard::EndUpdate(const Request& request, bool refuse) {
  const bool ends = verified_ && !refuse;
  std::vector<uint8_t> reply = request.ReplyHeader();
  reply.push_back(ends ? kStatusOk : kStatusRefused);
  if (!ends)
    return {std::move(reply), Transition::None};

  // The flashed image announces its own version; firmware without an identity block keeps
  // reporting the old one.
  const std::vector<uint8_t> image = RestoredImage();
  std::string model;
  flashedVersion_ = version_;
  ReadIdentityBlock(image.data(), static_cast<uint32_t>(image.size()), model, flashedVersion_);
  // The transfer is closed, so a further WriteBlock is refused until the next BeginUpdate.
  begun_ = false;
  verified_ = false;
  if (request.interface == SimInterfaceKind::Bootloader)
    return {std::move(reply), Transition::StartApplication};
  version_ = flashedVersion_;
  return {std::move(reply), Transition::None};
}

// The switch itself happens through the returned transition, after the reply has gone out.
SimulatedKeyboard::Outcome SimulatedKeyboard::EnterBootloader(const Request& request, bool refuse) {
  std::vector<uint8_t> reply = request.ReplyHeader();
  reply.push_back(refuse ? kStatusRefused : kStatusOk);
  return {std::move(reply), refuse ? Transition::None : Transition::EnterBootloader};
}

SimulatedKeyboard::Outcome SimulatedKeyboard::QueryBuildTime(const Request& request) const {
  std::vector<uint8_t> reply = request.ReplyHeader();
  reply.push_back(0);
  // The width is measured on the converted text, so the terminator lands right after its last
  // byte. A 19-byte text gives a 20-byte field ending in zero, while a text of 23 bytes or more
  // fills all 23 bytes with no terminator.
  const std::string text = Utf8ToAnsi(config_.buildTime.value_or(""));
  // The text and its terminator, when the field has room for it.
  AppendField(reply, config_.buildTime.value_or(""), std::min(text.size() + 1, kBuildTimeField));
  return {std::move(reply), Transition::None};
}

// Forgetting the host counter keeps the first frame to the new firmware from being taken as a
// resend. The flash image and CRC stay until the next BeginUpdate.
void SimulatedKeyboard::OnEnteredBootloader() {
  stage_ = SimStage::Bootloader;
  // The bootloader a running keyboard jumps into speaks the first protocol only.
  bootloaderMajor_ = 1;
  bootloaderMinor_ = 0;
  begun_ = false;
  verified_ = false;
  hostCounter_.reset();
}

// The application starts with the flashed version. If no EndUpdate succeeded, flashedVersion_
// still holds the version reported before.
void SimulatedKeyboard::OnApplicationStarted() {
  stage_ = SimStage::Application;
  version_ = flashedVersion_;
  begun_ = false;
  verified_ = false;
  hostCounter_.reset();
}

}  // namespace halvane
