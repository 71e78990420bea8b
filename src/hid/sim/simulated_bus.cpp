/*
 * Emulates a HID bus of simulated keyboards and foreign interfaces behind HidBackend. SimulatedBus
 * owns a SimBusCore whose one mutex guards all state; each public call takes it and usually first
 * runs the arrivals and removals whose time has come (RunDue). A write on a SimConnection hands
 * the report to the keyboard, and Deliver turns its reaction into timestamped input reports queued
 * on every open connection to that interface, plus scheduled leave and attach actions. A timer
 * thread runs those actions on time so the event handle is signalled without callers, while reads
 * block on the injected clock through Wait.
 */
#include "hid/sim/simulated_bus.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "base/ascii_case.h"
#include "base/wake_event.h"

namespace halvane {
namespace {

// Marks an attachment that belongs to no simulated keyboard; AddForeignInterface leaves this
// default, and the paths that index keyboards_ through an attachment check for it first.
constexpr size_t kForeign = static_cast<size_t>(-1);

// The injected clock may be virtual and move without telling anyone, so the bus's timer looks
// at it again at least this often (real time) while an arrival or removal is pending.
constexpr std::chrono::milliseconds kTimerRecheck(20);

// One interface while it is on the bus. A keyboard that leaves and comes back gets new ones,
// so connections to the old ones stay dead.
struct Attachment {
  size_t keyboard = kForeign;
  SimInterfaceKind kind = SimInterfaceKind::Vendor;
  std::string path;
  HidDescription foreignDescription;
  // Cleared by Detach so that connections bound to this attachment see Gone; foreign attachments
  // are not cleared here.
  bool present = true;
};

// A queued input report: `available` is the clock time from which Read may return it; `order`
// keeps reports with the same time in delivery order.
struct PendingReport {
  Clock::TimePoint available;
  uint64_t order = 0;
  std::array<uint8_t, kReportSize> bytes{};
};

// Only RawHid gets its own usage pair; every other interface kind shares the second one.
HidUsage InterfaceUsage(SimInterfaceKind kind) {
  return kind == SimInterfaceKind::RawHid ? HidUsage{0xFF60, 0x61} : HidUsage{0x008C, 0x01};
}

// Example: "Alpha One/ISO" gives "alpha-one-iso". Each blank or slash becomes its own '-', so two
// spaces give "--"; an empty model gives "keyboard".
std::string Slug(const std::string& model) {
  std::string slug;
  for (char c : model) {
    const auto u = static_cast<unsigned char>(c);
    slug.push_back(std::isspace(u) || c == '/' ? '-' : static_cast<char>(std::tolower(u)));
  }
  return slug.empty() ? "keyboard" : slug;
}

bool SamePath(const std::string& a, const std::string& b) {
  return EqualsIgnoringAsciiCase(a, b);
}

}  // namespace

class SimConnection;

// Shared state of the bus, its timer thread and every connection; connections hold it by
// shared_ptr.
class SimBusCore {
 public:
  explicit SimBusCore(Clock& clock) : clock_(clock) {}

  // Deferred transitions of one keyboard; `order` is a rising counter that breaks ties between
  // actions due at the same time.
  enum class ActionKind : uint8_t { LeaveForBootloader, LeaveForApplication, Attach };
  struct Action {
    Clock::TimePoint due;
    uint64_t order = 0;
    size_t keyboard = 0;
    ActionKind kind = ActionKind::Attach;
  };
  struct TimedEvent {
    Clock::TimePoint due;
    HidEvent event;
  };
  struct KeyboardSlot {
    SimulatedKeyboard device;
    std::string slug;
    std::vector<std::shared_ptr<Attachment>> attachments;
    // An empty `attachments` means the keyboard is off the bus.
    uint32_t port = 0;  // 0: the bus does not tell
  };
  enum class WaitEnd : uint8_t { Ready, Deadline, Gone };

  // Everything below runs with `mutex_` held.

  void RunDue(Clock::TimePoint now) {
    // Takes the earliest due action each pass rather than sorting once, because Run may schedule
    // more: a leave at t=100 with a reattachDelay of 0 schedules an attach at 100, which this same
    // loop then runs. The action is copied before erase, since erase invalidates `next`. The event
    // is signalled only when events were added.
    const size_t before = events_.size();
    for (;;) {
      auto next =
          std::min_element(actions_.begin(), actions_.end(), [](const Action& a, const Action& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
          });
      if (next == actions_.end() || next->due > now)
        break;
      const Action action = *next;
      actions_.erase(next);
      Run(action);
    }
    if (events_.size() != before)
      Signal();
  }

  // Leave actions detach at their due time, not at the current time, so event stamps follow the
  // schedule. With bootloaderNeverReturns no attach is scheduled, so only Replug brings the
  // keyboard back.
  void Run(const Action& action) {
    KeyboardSlot& slot = keyboards_[action.keyboard];
    switch (action.kind) {
      case ActionKind::Attach:
        Attach(action.keyboard, action.due, Announce::Yes);
        break;
      case ActionKind::LeaveForBootloader:
        Detach(action.keyboard, action.due);
        slot.device.OnEnteredBootloader();
        if (!slot.device.config().faults.bootloaderNeverReturns)
          Schedule(action.due + slot.device.config().reattachDelay, action.keyboard,
                   ActionKind::Attach);
        break;
      case ActionKind::LeaveForApplication:
        Detach(action.keyboard, action.due);
        slot.device.OnApplicationStarted();
        Schedule(action.due + slot.device.config().reattachDelay, action.keyboard,
                 ActionKind::Attach);
        break;
    }
  }

  void Schedule(Clock::TimePoint due, size_t keyboard, ActionKind kind) {
    actions_.push_back({due, nextOrder_++, keyboard, kind});
    // Wakes the timer so it recomputes its sleep for a possibly earlier action.
    timerWake_.notify_all();
  }

  // The bus's timer thread: carries out the arrivals and removals that come due with time, so
  // that EventHandle is signalled for them even while nobody uses the bus.
  void RunTimer() {
    // With no action pending it sleeps until Schedule or StopTimer notifies. Otherwise it sleeps
    // at least 1 ms, so an already passed time does not spin, and at most kTimerRecheck, so a
    // virtual clock moved forward is noticed.
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      RunDue(clock_.Now());
      const std::optional<Clock::TimePoint> next = NextActionDue();
      if (!next) {
        timerWake_.wait(lock);
        continue;
      }
      const Clock::Duration remaining = *next - clock_.Now();
      timerWake_.wait_for(lock, std::clamp<std::chrono::milliseconds>(
                                    remaining, std::chrono::milliseconds(1), kTimerRecheck));
    }
  }

  void StopTimer() {
    {
      std::lock_guard lock(mutex_);
      // Set under the lock, so the loop sees it at its next check and cannot miss the notify.
      stopping_ = true;
    }
    timerWake_.notify_all();
  }

  // Drops pending leaves and attaches, so an unplugged or pulled keyboard does not come back by
  // itself.
  void CancelActions(size_t keyboard) {
    std::erase_if(actions_, [&](const Action& a) { return a.keyboard == keyboard; });
  }

  [[nodiscard]] std::optional<Clock::TimePoint> NextActionDue() const {
    std::optional<Clock::TimePoint> due;
    for (const Action& a : actions_)
      if (!due || a.due < *due)
        due = a.due;
    return due;
  }

  enum class Announce : bool { No, Yes };
  // Returns early when already attached, so interfaces are never duplicated. Fresh Attachment
  // objects are made each time, which leaves connections to the previous ones bound to detached
  // attachments. Announce::No is used by AddKeyboard, whose keyboard was there before anyone
  // looked.
  void Attach(size_t keyboard, Clock::TimePoint at, Announce announce) {
    KeyboardSlot& slot = keyboards_[keyboard];
    if (!slot.attachments.empty())
      return;
    for (SimInterfaceKind kind : slot.device.Interfaces()) {
      auto attachment = std::make_shared<Attachment>();
      attachment->keyboard = keyboard;
      attachment->kind = kind;
      attachment->path = PathOf(keyboard, kind);
      slot.attachments.push_back(attachment);
      if (announce == Announce::Yes)
        events_.push_back({at, {HidEventKind::Arrival, attachment->path, nullptr}});
    }
    slot.device.OnAttachedChanged(true);
  }

  void Detach(size_t keyboard, Clock::TimePoint at);

  [[nodiscard]] std::string PathOf(size_t keyboard, SimInterfaceKind kind) const {
    return "sim://" + keyboards_[keyboard].slug + "/" + std::to_string(keyboard) + "/" +
           SimInterfaceName(kind);
  }

  // Keyboard attachments are searched first; only present foreign ones match.
  [[nodiscard]] std::shared_ptr<Attachment> Find(const std::string& path) const {
    for (const KeyboardSlot& slot : keyboards_)
      for (const auto& attachment : slot.attachments)
        if (SamePath(attachment->path, path))
          return attachment;
    for (const auto& attachment : foreign_)
      if (attachment->present && SamePath(attachment->path, path))
        return attachment;
    return nullptr;
  }

  // Signal sets the event handle; DrainSignal resets it when ReadEvents takes the events.
  void Signal() { eventsReady_.Signal(); }
  void DrainSignal() { eventsReady_.Reset(); }

  [[nodiscard]] bool Gone(const SimConnection& connection) const;
  // Waits on the clock until `readyAt` has come or `deadline` has passed, carrying out the
  // arrivals and removals that come due meanwhile.
  WaitEnd Wait(std::unique_lock<std::mutex>& lock, const SimConnection& connection,
               Clock::TimePoint deadline,
               const std::function<std::optional<Clock::TimePoint>()>& readyAt);
  void Deliver(const Attachment& attachment, SimDeviceReaction reaction, Clock::TimePoint at,
               Clock::Duration latency);

  Clock& clock_;
  std::mutex mutex_;
  // Wakes threads blocked in Wait (Close, Detach, Deliver notify it); timerWake_ is for the timer
  // thread only.
  std::condition_variable changed_;
  std::condition_variable timerWake_;
  bool stopping_ = false;
  WakeEvent eventsReady_;
  std::vector<KeyboardSlot> keyboards_;
  std::vector<std::shared_ptr<Attachment>> foreign_;
  // Raw pointers, added by Open and removed by each connection's destructor under the lock.
  std::vector<SimConnection*> connections_;
  std::map<uint64_t, const HidConnection*> registrations_;
  // Starts at 1 because RegisterHandleNotification returns 0 for a connection it refuses.
  uint64_t nextRegistration_ = 1;
  std::vector<Action> actions_;
  uint64_t nextOrder_ = 0;
  // Arrival and removal events waiting for ReadEvents, appended in the order RunDue, Detach and
  // Attach produce them.
  std::vector<TimedEvent> events_;
  uint64_t nextReportOrder_ = 0;
  bool listingFails_ = false;
  std::optional<size_t> listingFailsAt_;
  bool accessDenied_ = false;
  // Result of the last Describe or Open, read by LastOpenDeniedAccess.
  bool lastDenied_ = false;
  bool notificationsFail_ = false;
};

class SimConnection final : public HidConnection {
 public:
  SimConnection(std::shared_ptr<SimBusCore> core, std::shared_ptr<Attachment> attachment)
      : core_(std::move(core)), attachment_(std::move(attachment)) {}

  // Unlisting under the lock keeps Deliver and Detach, which walk connections_ under it, from
  // touching a destroyed connection.
  ~SimConnection() override {
    std::lock_guard lock(core_->mutex_);
    std::erase(core_->connections_, this);
  }

  // Example: latency 5 ms, limit 100 ms: Write returns Ok 5 ms after it is called, the device acts
  // then, and its reply is readable 5 ms later plus the reply's own delay. When latency exceeds
  // the limit, Write waits the whole limit and returns Timeout without the device seeing the
  // request. A removal during either wait gives Failed. Foreign interfaces accept and discard the
  // report.
  IoStatus Write(ConstReport report, std::chrono::milliseconds limit) override {
    std::unique_lock lock(core_->mutex_);
    SimBusCore& core = *core_;
    Clock& clock = core.clock_;
    core.RunDue(clock.Now());
    if (core.Gone(*this))
      return IoStatus::Failed;

    const bool foreign = attachment_->keyboard == kForeign;
    const Clock::Duration latency =
        foreign ? Clock::Duration(0)
                : core.keyboards_[attachment_->keyboard].device.config().faults.reportLatency;
    const auto never = [] { return std::optional<Clock::TimePoint>(); };
    if (latency > limit) {
      // The request never makes it across: the device does not see it.
      return core.Wait(lock, *this, clock.Now() + limit, never) == SimBusCore::WaitEnd::Gone
                 ? IoStatus::Failed
                 : IoStatus::Timeout;
    }
    if (latency.count() > 0 &&
        core.Wait(lock, *this, clock.Now() + latency, never) == SimBusCore::WaitEnd::Gone)
      return IoStatus::Failed;
    if (foreign)
      return IoStatus::Ok;

    SimulatedKeyboard& device = core.keyboards_[attachment_->keyboard].device;
    SimDeviceReaction reaction = device.HandleOutputReport(attachment_->kind, report);
    // The time passed is after the latency wait: the moment the device acted.
    core.Deliver(*attachment_, std::move(reaction), clock.Now(), latency);
    return IoStatus::Ok;
  }

  // Waits for the front of input_, which is the earliest report. A report still in flight at the
  // limit gives Timeout but stays queued for a later Read.
  IoStatus Read(Report report, std::chrono::milliseconds limit) override {
    std::unique_lock lock(core_->mutex_);
    const auto front = [this] {
      return input_.empty() ? std::optional<Clock::TimePoint>() : input_.front().available;
    };
    switch (core_->Wait(lock, *this, core_->clock_.Now() + limit, front)) {
      case SimBusCore::WaitEnd::Gone:
        return IoStatus::Failed;
      case SimBusCore::WaitEnd::Deadline:
        return IoStatus::Timeout;
      case SimBusCore::WaitEnd::Ready:
        break;
    }
    std::copy(input_.front().bytes.begin(), input_.front().bytes.end(), report.begin());
    input_.erase(input_.begin());
    return IoStatus::Ok;
  }

  // Drops only reports already available; replies still in flight survive and can arrive after the
  // flush.
  void FlushInput() override {
    std::lock_guard lock(core_->mutex_);
    const Clock::TimePoint now = core_->clock_.Now();
    core_->RunDue(now);
    std::erase_if(input_, [&](const PendingReport& r) { return r.available <= now; });
  }

  // Makes Gone true so a Read blocked on another thread wakes and returns Failed; Receive ignores
  // later reports.
  void Close() override {
    std::lock_guard lock(core_->mutex_);
    closed_ = true;
    input_.clear();
    core_->changed_.notify_all();
  }

  // Guarded by the core's mutex.
  void Receive(PendingReport report) {
    if (closed_)
      return;
    // upper_bound with the (available, order) key places a new report after every queued one with
    // the same time, so equal times keep delivery order.
    const auto at = std::upper_bound(
        input_.begin(), input_.end(), report, [](const PendingReport& a, const PendingReport& b) {
          return a.available != b.available ? a.available < b.available : a.order < b.order;
        });
    input_.insert(at, std::move(report));
  }
  [[nodiscard]] bool closed() const { return closed_; }
  [[nodiscard]] const Attachment& attachment() const { return *attachment_; }

 private:
  std::shared_ptr<SimBusCore> core_;
  std::shared_ptr<Attachment> attachment_;
  bool closed_ = false;
  std::vector<PendingReport> input_;  // by arrival time
};

bool SimBusCore::Gone(const SimConnection& connection) const {
  return connection.closed() || !connection.attachment().present;
}

// Loops because WaitUntil may return on a notify or early wake. RunDue inside means a removal due
// before the deadline ends the wait as Gone. Gone is checked before Ready, so a connection whose
// device left fails even with reports queued; Ready is checked before the deadline, so a report
// available exactly at the deadline is still returned.
SimBusCore::WaitEnd SimBusCore::Wait(
    std::unique_lock<std::mutex>& lock, const SimConnection& connection, Clock::TimePoint deadline,
    const std::function<std::optional<Clock::TimePoint>()>& readyAt) {
  for (;;) {
    const Clock::TimePoint now = clock_.Now();
    RunDue(now);
    if (Gone(connection))
      return WaitEnd::Gone;
    const std::optional<Clock::TimePoint> ready = readyAt();
    if (ready && *ready <= now)
      return WaitEnd::Ready;
    if (now >= deadline)
      return WaitEnd::Deadline;
    Clock::TimePoint wake = deadline;
    if (ready)
      wake = std::min(wake, *ready);
    // Wake for a removal too: with a real clock nobody else may be there to carry it out.
    if (const auto action = NextActionDue())
      wake = std::min(wake, *action);
    clock_.WaitUntil(changed_, lock, wake, [&] {
      if (Gone(connection))
        return true;
      const std::optional<Clock::TimePoint> at = readyAt();
      return at && *at <= clock_.Now();
    });
  }
}

// For each connection bound to a leaving attachment, one handle event is added per registration of
// it, then one path event per attachment. It does not signal: RunDue signals for the events it
// sees added, and Unplug and Pull signal directly.
void SimBusCore::Detach(size_t keyboard, Clock::TimePoint at) {
  KeyboardSlot& slot = keyboards_[keyboard];
  for (const auto& attachment : slot.attachments) {
    attachment->present = false;
    for (const SimConnection* connection : connections_) {
      if (&connection->attachment() != attachment.get())
        continue;
      for (const auto& [id, handle] : registrations_)
        if (handle == connection)
          events_.push_back({at, {HidEventKind::RemoveComplete, "", connection}});
    }
    events_.push_back({at, {HidEventKind::RemoveComplete, attachment->path, nullptr}});
  }
  slot.attachments.clear();
  slot.device.OnAttachedChanged(false);
  changed_.notify_all();
}

// Each reply is copied into a fixed array: longer replies are cut at kReportSize, shorter ones are
// zero padded. The device leaves `detachDelay` after the request crossed the cable.
void SimBusCore::Deliver(const Attachment& attachment, SimDeviceReaction reaction,
                         Clock::TimePoint at, Clock::Duration latency) {
  const size_t keyboard = attachment.keyboard;
  const SimKeyboardConfig& config = keyboards_[keyboard].device.config();
  for (SimDeviceReaction::Reply& reply : reaction.replies) {
    PendingReport report;
    report.available = at + latency + reply.delay;
    report.order = nextReportOrder_++;
    std::copy_n(reply.report.begin(), std::min(reply.report.size(), kReportSize),
                report.bytes.begin());
    // Every open handle of the interface gets its own copy, as hidraw gives each reader one.
    for (SimConnection* connection : connections_)
      if (&connection->attachment() == &attachment)
        connection->Receive(report);
  }
  const Clock::TimePoint leave = at + latency + config.detachDelay;
  switch (reaction.transition) {
    case SimDeviceReaction::Transition::None:
      break;
    case SimDeviceReaction::Transition::EnterBootloader:
      Schedule(leave, keyboard, ActionKind::LeaveForBootloader);
      break;
    case SimDeviceReaction::Transition::StartApplication:
      Schedule(leave, keyboard, ActionKind::LeaveForApplication);
      break;
    case SimDeviceReaction::Transition::Pull:
      CancelActions(keyboard);
      // Pull detaches at once at `at` and signals itself, since it does not pass through RunDue.
      // Replies queued just above cannot be read: Wait reports Gone before Ready.
      Detach(keyboard, at);
      Signal();
      break;
  }
  changed_.notify_all();
}

// The thread gets a raw core pointer; core_ is declared before timer_, so it exists when the
// thread starts.
SimulatedBus::SimulatedBus(Clock& clock)
    : core_(std::make_shared<SimBusCore>(clock)),
      timer_([core = core_.get()] { core->RunTimer(); }) {}

SimulatedBus::~SimulatedBus() {
  // Stops and joins the timer before core_ is released, since the thread holds no reference to it.
  core_->StopTimer();
  timer_.join();
}

SimulatedBus::KeyboardId SimulatedBus::AddKeyboard(SimKeyboardConfig config) {
  std::lock_guard lock(core_->mutex_);
  const std::string slug = Slug(config.model);
  core_->keyboards_.push_back({SimulatedKeyboard(std::move(config)), slug, {}, 0});
  const KeyboardId id = core_->keyboards_.size() - 1;
  // Default ports are id + 1, so every keyboard starts with a nonzero port of its own.
  core_->keyboards_[id].port = static_cast<uint32_t>(id + 1);
  core_->Attach(id, core_->clock_.Now(), SimBusCore::Announce::No);
  return id;
}

void SimulatedBus::AddForeignInterface(const std::string& path, HidDescription description) {
  std::lock_guard lock(core_->mutex_);
  auto attachment = std::make_shared<Attachment>();
  attachment->path = path;
  attachment->foreignDescription = std::move(description);
  core_->foreign_.push_back(std::move(attachment));
}

// Out-of-range keyboard ids are ignored here and in SetFaults.
void SimulatedBus::SetPort(KeyboardId keyboard, uint32_t port) {
  std::lock_guard lock(core_->mutex_);
  if (keyboard < core_->keyboards_.size())
    core_->keyboards_[keyboard].port = port;
}

void SimulatedBus::SetFaults(KeyboardId keyboard, SimFaults faults) {
  std::lock_guard lock(core_->mutex_);
  if (keyboard < core_->keyboards_.size())
    core_->keyboards_[keyboard].device.SetFaults(std::move(faults));
}

void SimulatedBus::Unplug(KeyboardId keyboard) {
  std::lock_guard lock(core_->mutex_);
  if (keyboard >= core_->keyboards_.size())
    return;
  // Due events run first so they keep their order ahead of this removal. Pending actions are
  // cancelled even when the keyboard is already off the bus, so one waiting to reattach after a
  // firmware switch stays away.
  core_->RunDue(core_->clock_.Now());
  core_->CancelActions(keyboard);
  if (core_->keyboards_[keyboard].attachments.empty())
    return;
  core_->Detach(keyboard, core_->clock_.Now());
  core_->Signal();
}

void SimulatedBus::Replug(KeyboardId keyboard) {
  std::lock_guard lock(core_->mutex_);
  if (keyboard >= core_->keyboards_.size())
    return;
  core_->RunDue(core_->clock_.Now());
  // An attached keyboard is left as it is, pending actions included. Otherwise the pending
  // reattach is cancelled and the keyboard arrives now in its current firmware.
  if (!core_->keyboards_[keyboard].attachments.empty())
    return;
  core_->CancelActions(keyboard);
  core_->Attach(keyboard, core_->clock_.Now(), SimBusCore::Announce::Yes);
  core_->Signal();
}

std::string SimulatedBus::PathOf(KeyboardId keyboard, SimInterfaceKind interface) const {
  std::lock_guard lock(core_->mutex_);
  if (keyboard >= core_->keyboards_.size())
    return {};
  return core_->PathOf(keyboard, interface);
}

SimKeyboardStatus SimulatedBus::Status(KeyboardId keyboard) const {
  std::lock_guard lock(core_->mutex_);
  if (keyboard >= core_->keyboards_.size())
    return {};
  core_->RunDue(core_->clock_.Now());
  return core_->keyboards_[keyboard].device.Status();
}

// A ready event comes first; otherwise the time of the next scheduled action.
std::optional<Clock::TimePoint> SimulatedBus::NextEventDue() const {
  std::lock_guard lock(core_->mutex_);
  core_->RunDue(core_->clock_.Now());
  if (!core_->events_.empty())
    return core_->events_.front().due;
  return core_->NextActionDue();
}

void SimulatedBus::SetListingFails(bool fails) {
  std::lock_guard lock(core_->mutex_);
  core_->listingFails_ = fails;
}

void SimulatedBus::SetListingFailsAt(std::optional<size_t> index) {
  std::lock_guard lock(core_->mutex_);
  core_->listingFailsAt_ = index;
}

void SimulatedBus::SetAccessDenied(bool denied) {
  std::lock_guard lock(core_->mutex_);
  core_->accessDenied_ = denied;
}

void SimulatedBus::SetNotificationsFail(bool fails) {
  std::lock_guard lock(core_->mutex_);
  core_->notificationsFail_ = fails;
}

bool SimulatedBus::StartNotifications() {
  std::lock_guard lock(core_->mutex_);
  // Fails when told to, or when the wake handle is not valid.
  return !core_->notificationsFail_ && core_->eventsReady_.Handle().Valid();
}

WaitHandle SimulatedBus::EventHandle() const {
  return core_->eventsReady_.Handle();
}

std::vector<HidEvent> SimulatedBus::ReadEvents() {
  std::lock_guard lock(core_->mutex_);
  core_->RunDue(core_->clock_.Now());
  // Reset before taking the events, under the lock, so any event added later signals again.
  core_->DrainSignal();
  std::vector<HidEvent> events;
  events.reserve(core_->events_.size());
  for (SimBusCore::TimedEvent& timed : core_->events_)
    events.push_back(std::move(timed.event));
  core_->events_.clear();
  return events;
}

// Keyboards in id order, then present foreign interfaces. SetListingFailsAt replaces that one slot
// with a failed one; an index past the end changes nothing.
std::optional<std::vector<HidInterfaceSlot>> SimulatedBus::ListInterfaces() {
  std::lock_guard lock(core_->mutex_);
  core_->RunDue(core_->clock_.Now());
  if (core_->listingFails_)
    return std::nullopt;
  std::vector<HidInterfaceSlot> slots;
  for (const SimBusCore::KeyboardSlot& slot : core_->keyboards_)
    for (const auto& attachment : slot.attachments)
      slots.push_back({true, attachment->path});
  for (const auto& attachment : core_->foreign_)
    if (attachment->present)
      slots.push_back({true, attachment->path});
  if (core_->listingFailsAt_ && *core_->listingFailsAt_ < slots.size())
    slots[*core_->listingFailsAt_] = {false, {}};
  return slots;
}

std::optional<HidDescription> SimulatedBus::Describe(const std::string& path) {
  std::lock_guard lock(core_->mutex_);
  core_->RunDue(core_->clock_.Now());
  // Records denial for LastOpenDeniedAccess even when the path is unknown. deniedInterfaces does
  // not affect describing.
  core_->lastDenied_ = core_->accessDenied_;
  if (core_->accessDenied_)
    return std::nullopt;
  const std::shared_ptr<Attachment> attachment = core_->Find(path);
  if (!attachment)
    return std::nullopt;
  if (attachment->keyboard == kForeign)
    return attachment->foreignDescription;
  const SimulatedKeyboard& device = core_->keyboards_[attachment->keyboard].device;
  return HidDescription{kSimVendorId,
                        device.ProductId(attachment->kind),
                        {InterfaceUsage(attachment->kind)},
                        device.ProductString(attachment->kind)};
}

std::shared_ptr<HidConnection> SimulatedBus::Open(const std::string& path) {
  std::lock_guard lock(core_->mutex_);
  core_->RunDue(core_->clock_.Now());
  core_->lastDenied_ = core_->accessDenied_;
  if (core_->accessDenied_)
    return nullptr;
  std::shared_ptr<Attachment> attachment = core_->Find(path);
  if (!attachment)
    return nullptr;
  // Per-keyboard deniedInterfaces refuse the open and count as denied access.
  if (attachment->keyboard != kForeign) {
    const std::vector<SimInterfaceKind>& denied =
        core_->keyboards_[attachment->keyboard].device.config().faults.deniedInterfaces;
    if (std::find(denied.begin(), denied.end(), attachment->kind) != denied.end()) {
      core_->lastDenied_ = true;
      return nullptr;
    }
  }
  auto connection = std::make_shared<SimConnection>(core_, std::move(attachment));
  // Listed so Deliver and Detach reach it.
  core_->connections_.push_back(connection.get());
  return connection;
}

std::string SimulatedBus::PortOf(const std::string& path) {
  std::lock_guard lock(core_->mutex_);
  const std::shared_ptr<Attachment> attachment = core_->Find(path);
  // Empty for unknown paths, foreign interfaces and port 0.
  if (!attachment || attachment->keyboard == kForeign)
    return {};
  const uint32_t port = core_->keyboards_[attachment->keyboard].port;
  return port == 0 ? std::string() : std::to_string(port);
}

uint64_t SimulatedBus::RegisterHandleNotification(const HidConnection& connection) {
  std::lock_guard lock(core_->mutex_);
  // Only connections this bus gave out are accepted; the same one may be registered more than once
  // and then gets one removal event per registration.
  const bool ours = std::any_of(core_->connections_.begin(), core_->connections_.end(),
                                [&](const SimConnection* c) { return c == &connection; });
  if (!ours)
    return 0;
  const uint64_t id = core_->nextRegistration_++;
  core_->registrations_[id] = &connection;
  return id;
}

void SimulatedBus::UnregisterHandleNotification(uint64_t registration) {
  std::lock_guard lock(core_->mutex_);
  core_->registrations_.erase(registration);
}

bool SimulatedBus::LastOpenDeniedAccess() const {
  std::lock_guard lock(core_->mutex_);
  return core_->lastDenied_;
}

}  // namespace halvane
