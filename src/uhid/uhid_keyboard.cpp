/*
 * Runs the emulated keyboard as a queue of timed Steps. Callers feed in output reports and times,
 * then drain with TakeDue, which runs each step that has come due. Run dispatches a step by kind;
 * Handle asks the SimulatedKeyboard for its reaction and schedules the replies and any firmware
 * switch. Attach and Detach emit Create and Destroy commands and keep attached_ and the
 * attachment_ counter current. Each Handle and Reply step remembers the attachment it was made
 * under, so once the keyboard has left and come back, those steps are dropped unsent.
 */
#include "uhid/uhid_keyboard.h"

#include <algorithm>

namespace halvane {

UhidKeyboard::UhidKeyboard(SimKeyboardConfig config) : device_(std::move(config)) {
  // The device is reported detached until the Attach step scheduled by Start runs.
  device_.OnAttachedChanged(false);
}

void UhidKeyboard::Start(Clock::TimePoint now) {
  Step step;
  step.due = now;
  step.kind = Step::Kind::Attach;
  Schedule(step);
}

void UhidKeyboard::OnOutputReport(SimInterfaceKind interface, const ReportArray& report,
                                  Clock::TimePoint now) {
  // A report for an interface not shown now is dropped at once.
  if (!Shows(interface))
    return;
  Step step;
  // The request reaches the keyboard one latency after the write, so for a latency of 5 ms a write
  // at t=0 is handled at t=5.
  step.due = now + device_.config().faults.reportLatency;
  step.kind = Step::Kind::Handle;
  step.attachment = attachment_;
  step.interface = interface;
  step.report = report;
  Schedule(step);
}

std::vector<UhidCommand> UhidKeyboard::TakeDue(Clock::TimePoint now) {
  std::vector<UhidCommand> out;
  // Steps that Run schedules with a due time at or before `now` are picked up in the same call,
  // for example an Attach after a zero reattachDelay.
  for (;;) {
    const auto next =
        std::min_element(steps_.begin(), steps_.end(), [](const Step& a, const Step& b) {
          // Equal due times fall back to `order`, so such steps run in the order they were
          // scheduled.
          return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
    if (next == steps_.end() || next->due > now)
      return out;
    // Copied before the erase because erase invalidates `next`, and Run may push new steps onto
    // steps_.
    const Step step = *next;
    steps_.erase(next);
    Run(step, out);
  }
}

std::optional<Clock::TimePoint> UhidKeyboard::NextDue() const {
  std::optional<Clock::TimePoint> due;
  for (const Step& step : steps_)
    if (!due || step.due < *due)
      due = step.due;
  return due;
}

void UhidKeyboard::Schedule(Step step) {
  // Each scheduled step gets a fresh, rising number, which is the tiebreak TakeDue uses.
  step.order = nextOrder_++;
  steps_.push_back(step);
}

bool UhidKeyboard::Shows(SimInterfaceKind interface) const {
  return std::find(attached_.begin(), attached_.end(), interface) != attached_.end();
}

void UhidKeyboard::Run(const Step& step, std::vector<UhidCommand>& out) {
  switch (step.kind) {
    case Step::Kind::Handle:
      Handle(step, out);
      break;
    case Step::Kind::Reply:
      if (step.attachment == attachment_ && Shows(step.interface))
        out.push_back({UhidCommand::Kind::Input, step.interface, step.report});
      break;
    case Step::Kind::LeaveForBootloader:
      Detach(out);
      device_.OnEnteredBootloader();
      // With bootloaderNeverReturns no Attach is scheduled, and the keyboard stays detached.
      if (!device_.config().faults.bootloaderNeverReturns) {
        Step attach;
        // Counted from the step's own due time, not from the `now` of TakeDue, so a late drain
        // does not shift the reattach.
        attach.due = step.due + device_.config().reattachDelay;
        attach.kind = Step::Kind::Attach;
        Schedule(attach);
      }
      break;
    case Step::Kind::LeaveForApplication: {
      Detach(out);
      device_.OnApplicationStarted();
      Step attach;
      attach.due = step.due + device_.config().reattachDelay;
      attach.kind = Step::Kind::Attach;
      Schedule(attach);
      break;
    }
    case Step::Kind::Attach:
      Attach(out);
      break;
  }
}

void UhidKeyboard::Handle(const Step& step, std::vector<UhidCommand>& out) {
  // The report came from an attachment that has since ended or from an interface no longer shown.
  if (step.attachment != attachment_ || !Shows(step.interface))
    return;
  SimDeviceReaction reaction = device_.HandleOutputReport(step.interface, step.report);
  const Clock::Duration latency = device_.config().faults.reportLatency;
  for (const SimDeviceReaction::Reply& reply : reaction.replies) {
    Step send;
    // step.due is when the request reached the keyboard, so the reply adds the latency back plus
    // its own delay: with a latency of 5 ms and a delay of 10 ms, a step due at t=5 replies at
    // t=20.
    send.due = step.due + latency + reply.delay;
    send.kind = Step::Kind::Reply;
    send.attachment = attachment_;
    send.interface = step.interface;
    std::copy_n(reply.report.begin(), std::min(reply.report.size(), send.report.size()),
                send.report.begin());
    Schedule(send);
  }
  Step leave;
  leave.due = step.due + latency + device_.config().detachDelay;
  switch (reaction.transition) {
    case SimDeviceReaction::Transition::None:
      break;
    case SimDeviceReaction::Transition::EnterBootloader:
      leave.kind = Step::Kind::LeaveForBootloader;
      Schedule(leave);
      break;
    case SimDeviceReaction::Transition::StartApplication:
      leave.kind = Step::Kind::LeaveForApplication;
      Schedule(leave);
      break;
    case SimDeviceReaction::Transition::Pull:
      // Gone at once and for good: nothing scheduled may bring it back or speak for it.
      steps_.clear();
      Detach(out);
      break;
  }
}

void UhidKeyboard::Attach(std::vector<UhidCommand>& out) {
  // An Attach while interfaces are shown does nothing, so a repeated Attach creates no duplicates.
  if (!attached_.empty())
    return;
  // The new number turns every pending Handle or Reply step of the previous attachment stale.
  ++attachment_;
  attached_ = device_.Interfaces();
  for (SimInterfaceKind interface : attached_)
    out.push_back({UhidCommand::Kind::Create, interface, {}});
  device_.OnAttachedChanged(true);
}

void UhidKeyboard::Detach(std::vector<UhidCommand>& out) {
  // Every shown interface gets a Destroy; afterwards attached_ is empty, which is what lets the
  // next Attach run.
  for (SimInterfaceKind interface : attached_)
    out.push_back({UhidCommand::Kind::Destroy, interface, {}});
  attached_.clear();
  device_.OnAttachedChanged(false);
}

}  // namespace halvane
