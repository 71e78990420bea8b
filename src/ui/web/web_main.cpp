// The page's program: the dialog's controller over the page's view and the WebHID backend. Its
// main() runs on a thread of its own (the module is built with PROXY_TO_PTHREAD), which is the
// dialog's UI thread: it may block on a device (Get Version) or on a question to the user
// while the browser's main thread goes on serving the page and WebHID.
#include <emscripten.h>
#include <emscripten/threading.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/project_version.h"
#include "hid/webhid/webhid_backend.h"
#include "hid/webhid/webhid_page_emscripten.h"
#include "protocol/update_state.h"
#include "ui/link_targets.h"
#include "ui/main_dialog_controller.h"
#include "ui/web/pausable_clock.h"
#include "ui/web/web_dialog_view.h"

namespace halvane {
namespace {

// The page seeds this file from the browser's storage before the program starts and stores it
// back after Browse: the remembered firmware file is its name.
constexpr const char* kSettingsPath = "/settings/setting.ini";
constexpr const char* kFirmwareFolder = "/firmware";
// Besides its wake-ups, the loop looks at the update this often (the bootloader question, the
// page's warning before it is closed).
constexpr std::chrono::milliseconds kLoopSlice{25};
// A bootloader the page already has permission for shows up by itself within this; only then is
// the user asked to pick it.
constexpr Clock::Duration kBootloaderGrace{1000};
// How long the page may take to report the devices it has permission for.
constexpr std::chrono::seconds kDeviceListWait{5};

enum class Action : int {
  DevicesReported = 0,
  Update = 1,
  Browse = 2,
  GetVersion = 3,
  SelectDevice = 4,
  CopyLog = 5,
  CopyLogRows = 6,
  SaveLog = 7,
  BootloaderChooserClosed = 8,
};

struct PendingAction {
  Action action;
  int argument;
  std::string text;
};

class WebApp {
 public:
  void Post(PendingAction action) {
    {
      std::lock_guard lock(mutex_);
      actions_.push_back(std::move(action));
      woken_ = true;
    }
    wake_.notify_one();
  }

  void Wake() {
    {
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    wake_.notify_one();
  }

  WebDialogView& View() { return view_; }

  int Run() {
    mkdir("/settings", 0755);
    mkdir(kFirmwareFolder, 0755);
    mkdir("/downloads", 0755);
    (void)chdir(kFirmwareFolder);

    EmscriptenWebHidPage page;
    PausableClock clock(SystemClock::Instance());
    WebHidBackend backend(page, clock);
    backend.SetEventCallback([this] { Wake(); });
    AttachWebHidBackend(&backend);
    backend_ = &backend;
    clock_ = &clock;

    MainDialogController controller(view_, backend, clock, kSettingsPath);
    controller.Link().SetWakeCallback([this] { Wake(); });
    controller_ = &controller;

    // The devices the page already has permission for are listed before the dialog starts, so
    // that it shows them at once instead of first saying there is none.
    MAIN_THREAD_EM_ASM({ HalvanePage.start(); });
    WaitForDevices();
    if (!controller.OnInitDialog())
      return 0;
    MAIN_THREAD_EM_ASM({ HalvanePage.ready(); });

    for (;;) {
      std::deque<PendingAction> actions;
      {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, kLoopSlice, [this] { return woken_; });
        woken_ = false;
        actions.swap(actions_);
      }
      for (PendingAction& action : actions)
        Carry(action);
      controller.Link().DispatchPending();
      controller.ProcessHidEvents();
      if (view_.TakeDueDeviceReturnTimer())
        controller.OnDeviceReturnTimer();
      FollowBootloaderWait();
      FollowTransfer();
    }
  }

 private:
  void WaitForDevices() {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, kDeviceListWait, [this] {
      for (const PendingAction& action : actions_)
        if (action.action == Action::DevicesReported)
          return true;
      return false;
    });
    std::erase_if(actions_, [](const PendingAction& action) {
      return action.action == Action::DevicesReported;
    });
  }

  void Carry(PendingAction& action) {
    MainDialogController& controller = *controller_;
    switch (action.action) {
      case Action::DevicesReported:
        break;
      case Action::Update:
        controller.OnUpdateClicked();
        break;
      case Action::Browse:
        controller.OnBrowseClicked();
        MAIN_THREAD_EM_ASM({ HalvanePage.storeSettings(); });
        break;
      case Action::GetVersion:
        controller.OnGetVersion();
        break;
      case Action::SelectDevice:
        controller.OnDeviceSelected(action.argument);
        break;
      case Action::CopyLog:
        controller.OnCopyLog();
        break;
      case Action::CopyLogRows: {
        std::vector<int> rows;
        std::istringstream list(action.text);
        for (std::string row; std::getline(list, row, ',');)
          if (!row.empty())
            rows.push_back(std::stoi(row));
        view_.SetSelectedLogRows(std::move(rows));
        controller.OnCopyLogRows();
        break;
      }
      case Action::SaveLog:
        controller.OnSaveLog();
        if (const std::optional<std::string> file = view_.TakeSavedFile()) {
          std::error_code error;
          if (std::filesystem::exists(*file, error))
            MAIN_THREAD_EM_ASM({ HalvanePage.download(UTF8ToString($0)); }, file->c_str());
        }
        break;
      case Action::BootloaderChooserClosed:
        // Picked or not, the usual rules apply from here: the deadline runs again.
        CloseBootloaderQuestion();
        break;
    }
  }

  // A keyboard that restarted as its bootloader is a new device to the browser. Unless the
  // page has permission for it already, the user must pick it, which cannot be asked of a
  // person within the deadline: while the question is open, the update's clock stands still.
  void FollowBootloaderWait() {
    CUpgradeContext& context = controller_->Context();
    const bool waiting =
        context.running.load() && context.state.load() == UpdateState::WaitBootloader;
    if (!context.running.load()) {
      CloseBootloaderQuestion();
      askedThisRun_ = false;
      waitingSince_.reset();
      return;
    }
    if (!waiting) {
      waitingSince_.reset();
      return;
    }
    if (questionOpen_) {
      if (backend_->HasBootloader())
        CloseBootloaderQuestion();
      return;
    }
    const Clock::TimePoint now = SystemClock::Instance().Now();
    if (!waitingSince_)
      waitingSince_ = now;
    if (askedThisRun_ || backend_->HasBootloader() || now - *waitingSince_ < kBootloaderGrace)
      return;
    askedThisRun_ = true;
    questionOpen_ = true;
    clock_->Pause();
    MAIN_THREAD_EM_ASM({ HalvanePage.showBootloaderQuestion(true); });
  }

  void CloseBootloaderQuestion() {
    if (!questionOpen_)
      return;
    questionOpen_ = false;
    clock_->Resume();
    MAIN_THREAD_EM_ASM({ HalvanePage.showBootloaderQuestion(false); });
  }

  // The page asks before it is closed or reloaded while the firmware is being written.
  void FollowTransfer() {
    const bool underway = controller_->Session().TransferUnderway();
    if (underway == transferShown_)
      return;
    transferShown_ = underway;
    MAIN_THREAD_EM_ASM({ HalvanePage.setTransferUnderway($0); }, underway);
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<PendingAction> actions_;
  bool woken_ = false;

  WebDialogView view_;
  MainDialogController* controller_ = nullptr;
  WebHidBackend* backend_ = nullptr;
  PausableClock* clock_ = nullptr;
  bool questionOpen_ = false;
  bool askedThisRun_ = false;
  std::optional<Clock::TimePoint> waitingSince_;
  bool transferShown_ = false;
};

WebApp& App() {
  static WebApp app;
  return app;
}

}  // namespace
}  // namespace halvane

// The page's actions and answers, called by app.js on the browser's main thread.
extern "C" {

EMSCRIPTEN_KEEPALIVE void web_action(int action, int argument, const char* text) {
  halvane::App().Post({static_cast<halvane::Action>(action), argument, text ? text : ""});
}

EMSCRIPTEN_KEEPALIVE void web_answer(int accepted, const char* text) {
  halvane::App().View().GiveAnswer(accepted != 0, text ? text : "");
}

}  // extern "C"

int main() {
  return halvane::App().Run();
}

extern "C" {

// The About text and the link buttons, as the desktop dialogs show them: {about, links:
// [{caption, toolTip, url}, ...]} in control order.
EMSCRIPTEN_KEEPALIVE const char* web_dialog_texts() {
  static const std::string json = [] {
    const auto quoted = [](std::string_view text) { return "\"" + std::string(text) + "\""; };
    std::string out = "{\"version\":" + quoted(halvane::ProjectVersion()) + ",\"links\":[";
    bool first = true;
    for (const halvane::LinkTarget& link : halvane::LinkTargets()) {
      out += std::string(first ? "" : ",") + "{\"caption\":" + quoted(link.caption) +
             ",\"toolTip\":" + quoted(link.toolTip) + ",\"url\":" + quoted(link.url) + "}";
      first = false;
    }
    return out + "]}";
  }();
  return json.c_str();
}

}  // extern "C"
