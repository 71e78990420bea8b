/*
 * Drives CHidManager against FakeHidBackend and a RecordingOwner that write into one log, so a
 * test can assert both what happened and in what order: describe, open, owner notice, handle
 * registration, unregistering. Devices enter through enumeration, AddDevice or queued arrival
 * events, and leave through removal events by path or by connection handle. The cases cover open
 * failures and refusals, paths that differ only in letter case, double removals, deferred
 * unregistering and teardown. The last test also runs a reader thread against the entry list while
 * it changes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_hid_backend.h"
#include "hid/hid_device_observer.h"
#include "hid/hid_manager.h"

namespace halvane {
namespace {

using ::testing::ElementsAre;
using testing::FakeHidBackend;
using ::testing::IsEmpty;

constexpr HidUsage kRawHid{0xFF60, 0x61};
constexpr HidUsage kVendor{0x008C, 0x01};
constexpr HidUsage kKeyboard{0x0001, 0x06};

// As the matching rules go, these give Bootloader, Vendor and RawHid in that order, while the last
// fits no row and is never opened for reports.
const FakeHidBackend::Interface kBootloader{HidDescription{0x2A6F, 0xD000, {kVendor}, {}}};
const FakeHidBackend::Interface kVendorCollection{HidDescription{0x2B71, 0x1234, {kVendor}, {}}};
const FakeHidBackend::Interface kRawHidCollection{HidDescription{0x2B71, 0x1234, {kRawHid}, {}}};
const FakeHidBackend::Interface kOtherVendor{HidDescription{0x046D, 0xC52B, {kKeyboard}, {}}};

// The owner: every arrival and removal it hears of lands in the shared log ("owner arrived").
class RecordingOwner : public HidDeviceObserver {
 public:
  explicit RecordingOwner(std::vector<std::string>& log) : log_(log) {}
  void OnDeviceArrived(const HidDeviceEntryPtr& entry) override { Note("arrived", entry); }
  void OnDeviceRemoved(const HidDeviceEntryPtr& entry) override { Note("removed", entry); }
  void OnDeviceDenied(const std::string& path) override { log_.push_back("owner denied " + path); }
  std::function<void()> onMessage;

 private:
  void Note(const char* what, const HidDeviceEntryPtr& entry) {
    // A fatal assertion in a void helper returns only from Note, so a null entry logs nothing and
    // fails the test.
    ASSERT_NE(entry, nullptr);
    log_.push_back(std::string("owner ") + what);
    // The hook runs after the log line, while the manager is still inside the call that announced
    // the device.
    if (onMessage)
      onMessage();
  }

  std::vector<std::string>& log_;
};

class HidManagerTest : public ::testing::Test {
 protected:
  // The manager is built in the body, so it gets a backend that is already constructed.
  HidManagerTest() : backend_(log_), owner_(log_) {
    manager_ = std::make_unique<CHidManager>(backend_);
  }

  // A failed assertion here ends only Init, not the calling test, which then goes on with an
  // uninitialised manager.
  void Init() { ASSERT_TRUE(manager_->Initialize(&owner_)); }

  // The log lines that start with `prefix`.
  std::vector<std::string> Logged(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : log_) {
      // rfind from position 0 is a starts-with test, so "owner" selects "owner arrived" as well as
      // "owner denied /dev/hidraw2".
      if (line.rfind(prefix, 0) == 0)
        lines.push_back(line);
    }
    return lines;
  }

  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const HidDeviceEntryPtr& entry : manager_->Entries())
      paths.push_back(entry->devicePath);
    return paths;
  }

  // Each call queues one event and processes it at once, so each event is handled alone. The null
  // handle makes this a removal or arrival by path.
  void Event(HidEventKind kind, const std::string& path) {
    backend_.Queue(HidEvent{kind, path, nullptr});
    manager_->ProcessEvents();
  }
  // The empty path leaves only the connection pointer to identify the device.
  void HandleEvent(HidEventKind kind, const HidConnection* handle) {
    backend_.Queue(HidEvent{kind, "", handle});
    manager_->ProcessEvents();
  }

  // Members are built in declaration order: log_ exists before backend_ and owner_ bind references
  // to it. manager_ is declared last, so it is destroyed first and can still close connections and
  // unregister through the backend.
  std::vector<std::string> log_;
  FakeHidBackend backend_;
  RecordingOwner owner_;
  std::unique_ptr<CHidManager> manager_;
};

TEST_F(HidManagerTest, InitializeFailsWhenTheEventSourceCannotStart) {
  // StartNotifications then returns false, and Initialize reports that and leaves the manager
  // uninitialised.
  backend_.startSucceeds = false;
  EXPECT_FALSE(manager_->Initialize(&owner_));
  EXPECT_FALSE(manager_->IsInitialized());
}

TEST_F(HidManagerTest, EnumerationAddsEachMatchedInterfaceAndAnnouncesItOnce) {
  Init();
  backend_.Plug("/dev/hidraw0", kBootloader);
  backend_.Plug("/dev/hidraw1", kOtherVendor);
  backend_.Plug("/dev/hidraw2", kVendorCollection);
  backend_.Plug("/dev/hidraw3", kRawHidCollection);  // second interface of the same keyboard
  backend_.slots = std::vector<HidInterfaceSlot>{{true, "/dev/hidraw0"},
                                                 {false, ""},  // a slot that cannot be read
                                                 {true, "/dev/hidraw1"},
                                                 {true, "/dev/hidraw2"},
                                                 {true, "/dev/hidraw3"}};

  // The unreadable slot and the other vendor's node are passed over. The other three become
  // entries in listing order, so hidraw3 is the last arrival.
  manager_->EnumerateDevices();

  EXPECT_THAT(Paths(), ElementsAre("/dev/hidraw0", "/dev/hidraw2", "/dev/hidraw3"));
  EXPECT_EQ(manager_->deviceCount(), 3);
  EXPECT_EQ(CHidManager::GetMode(*manager_->Entries()[0]), HidDeviceMode::Bootloader);
  EXPECT_EQ(CHidManager::GetMode(*manager_->Entries()[1]), HidDeviceMode::Vendor);
  EXPECT_EQ(CHidManager::GetMode(*manager_->Entries()[2]), HidDeviceMode::RawHid);
  EXPECT_THAT(Logged("owner"), ElementsAre("owner arrived", "owner arrived", "owner arrived"));
  EXPECT_EQ(manager_->GetLastArrivedDevice(), manager_->Entries()[2]);
  // The interface that fits no row is never opened for reports.
  EXPECT_THAT(Logged("open"),
              ElementsAre("open /dev/hidraw0", "open /dev/hidraw2", "open /dev/hidraw3"));
}

TEST_F(HidManagerTest, EnumerationWithoutAnInterfaceSetAddsNothing) {
  Init();
  backend_.slots = std::nullopt;
  // With no interface list, nothing is described or opened, so the shared log stays empty.
  manager_->EnumerateDevices();
  EXPECT_EQ(manager_->deviceCount(), 0);
  EXPECT_THAT(log_, IsEmpty());
}

// GCC 12 at -O2 warns that the optional inside these rows "may be used uninitialized" when the
// row table is destroyed; it is initialised (a known false positive of that compiler).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
struct OpenFailureCase {
  std::string name;
  FakeHidBackend::Interface interface;
  // These are the only backend calls the manager may make, in order. No owner notice and no
  // "register" line may follow a failure.
  std::vector<std::string> calls;  // describe/open calls expected
};

class OpenFailureTest : public HidManagerTest,
                        public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTest, InterfaceIsSkippedSilently) {
  Init();
  backend_.Plug("/dev/hidraw5", GetParam().interface);
  // Both the entry list and the last arrival must stay empty after the failure.
  manager_->AddDevice("/dev/hidraw5");

  EXPECT_EQ(manager_->deviceCount(), 0);
  EXPECT_EQ(manager_->GetLastArrivedDevice(), nullptr);
  EXPECT_EQ(log_, GetParam().calls);  // nothing sent, nothing registered
}

// PlainOpenFails gives no description, so no open follows. NoRowFits is described but never
// opened. In SecondOpenFails the description fits but openFails is set, so the open is tried and
// nothing comes after it.
INSTANTIATE_TEST_SUITE_P(
    Failures, OpenFailureTest,
    ::testing::Values(OpenFailureCase{"PlainOpenFails", {std::nullopt}, {"describe /dev/hidraw5"}},
                      OpenFailureCase{"NoRowFits", kOtherVendor, {"describe /dev/hidraw5"}},
                      OpenFailureCase{"SecondOpenFails",
                                      {kVendorCollection.description, true},
                                      {"describe /dev/hidraw5", "open /dev/hidraw5"}}),
    [](const ::testing::TestParamInfo<OpenFailureCase>& info) { return info.param.name; });
#pragma GCC diagnostic pop

// A refusal matters only for the maker's interfaces: another vendor's node that the user may
// not open is normal. The owner hears of each appearance once; the removal clears it, and a
// new appearance is tried afresh.
TEST_F(HidManagerTest, RefusedInterfaceOfTheMakerIsReportedUntilItLeaves) {
  Init();
  FakeHidBackend::Interface refused = kBootloader;
  refused.openDenied = true;
  FakeHidBackend::Interface foreignRefused = kOtherVendor;
  foreignRefused.openDenied = true;
  backend_.Plug("/dev/hidraw1", foreignRefused);
  backend_.Plug("/dev/hidraw2", refused);
  backend_.slots = {{true, "/dev/hidraw1"}, {true, "/dev/hidraw2"}};
  // Both opens are refused. Only hidraw2, which fits a row, is reported, and it leaves no entry.
  manager_->EnumerateDevices();

  EXPECT_EQ(manager_->deviceCount(), 0);
  EXPECT_TRUE(manager_->AnyOpenDenied());
  EXPECT_THAT(Logged("owner"), ElementsAre("owner denied /dev/hidraw2"));

  // Removal by path clears the refusal flag without telling the owner anything.
  Event(HidEventKind::RemoveComplete, "/dev/hidraw2");
  EXPECT_FALSE(manager_->AnyOpenDenied());
  EXPECT_THAT(Logged("owner"), ElementsAre("owner denied /dev/hidraw2"));

  backend_.Plug("/dev/hidraw2", kBootloader);  // the rule was installed meanwhile
  // The same path is tried afresh and now opens, so it is added and announced.
  Event(HidEventKind::Arrival, "/dev/hidraw2");
  EXPECT_FALSE(manager_->AnyOpenDenied());
  EXPECT_THAT(Logged("owner"), ElementsAre("owner denied /dev/hidraw2", "owner arrived"));
}

TEST_F(HidManagerTest, OwnerIsToldBeforeTheHandleIsRegistered) {
  Init();
  backend_.Plug("/dev/hidraw0", kVendorCollection);
  manager_->AddDevice("/dev/hidraw0");
  // The owner hears of the device before the backend registers for its handle events.
  EXPECT_THAT(log_, ElementsAre("describe /dev/hidraw0", "open /dev/hidraw0", "owner arrived",
                                "register 1"));
  // The registration id is the fake's counter, which starts at 1.
  EXPECT_EQ(manager_->Entries()[0]->handleNotification, 1u);
}

TEST_F(HidManagerTest, ListedPathInOtherLetterCaseIsNotAddedAgain) {
  Init();
  backend_.Plug("/dev/hidraw0", kVendorCollection);
  backend_.Plug("/DEV/HIDRAW0", kVendorCollection);
  manager_->AddDevice("/dev/hidraw0");
  // Clearing the log leaves only what the differently cased attempts do.
  log_.clear();

  manager_->AddDevice("/DEV/HIDRAW0");
  Event(HidEventKind::Arrival, "/dev/HidRaw0");

  EXPECT_EQ(manager_->deviceCount(), 1);
  // Paths are compared without regard to letter case, so neither attempt describes or opens
  // anything.
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(HidManagerTest, ArrivalEventAddsTheInterface) {
  Init();
  backend_.Plug("/dev/hidraw7", kBootloader);
  Event(HidEventKind::Arrival, "/dev/hidraw7");
  ASSERT_EQ(manager_->deviceCount(), 1);
  EXPECT_EQ(manager_->GetLastArrivedDevice()->devicePath, "/dev/hidraw7");
  EXPECT_THAT(Logged("owner"), ElementsAre("owner arrived"));
}

// The owner's handler runs while AddDevice is still inside; it must already see the new entry
// (it rebuilds its list from it and the worker then reads the last arrival).
TEST_F(HidManagerTest, OwnerSeesTheNewEntryWhileBeingTold) {
  Init();
  backend_.Plug("/dev/hidraw0", kBootloader);
  HidDeviceEntryPtr seen;
  // The lambda captures seen by reference and reads the last arrival from inside the owner's
  // notice.
  owner_.onMessage = [&] { seen = manager_->GetLastArrivedDevice(); };
  manager_->AddDevice("/dev/hidraw0");
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->devicePath, "/dev/hidraw0");
  EXPECT_EQ(manager_->deviceCount(), 1);
}

class RemovalTest : public HidManagerTest {
 protected:
  void SetUp() override {
    Init();
    // Added in this order, hidraw0 gets registration 1 and hidraw1 gets registration 2.
    backend_.Plug("/dev/hidraw0", kVendorCollection);
    backend_.Plug("/dev/hidraw1", kRawHidCollection);
    manager_->AddDevice("/dev/hidraw0");
    manager_->AddDevice("/dev/hidraw1");
    // first_ holds a shared pointer, so the entry outlives its place in the list.
    first_ = manager_->Entries()[0];
    firstConnection_ = backend_.ConnectionOf("/dev/hidraw0");
    log_.clear();
  }

  HidDeviceEntryPtr first_;
  std::shared_ptr<testing::FakeConnection> firstConnection_;
};

struct DoubleRemovalCase {
  std::string name;
  bool pathFirst;
  HidEventKind firstKind;
};

class DoubleRemovalTest : public RemovalTest,
                          public ::testing::WithParamInterface<DoubleRemovalCase> {};

TEST_P(DoubleRemovalTest, RemovalSeenThroughBothRegistrationsIsAnnouncedOnce) {
  // The upper-case path still names hidraw0, because paths match without regard to case.
  const HidEvent byPath{GetParam().firstKind, "/DEV/hidraw0", nullptr};
  const HidEvent byHandle{HidEventKind::RemoveComplete, "", firstConnection_.get()};
  backend_.Queue(GetParam().pathFirst ? byPath : byHandle);
  backend_.Queue(GetParam().pathFirst ? byHandle : byPath);
  // Both events are handled in one ProcessEvents, so the second one finds the entry already gone.
  manager_->ProcessEvents();

  EXPECT_THAT(Paths(), ElementsAre("/dev/hidraw1"));
  EXPECT_EQ(manager_->deviceCount(), 1);
  EXPECT_THAT(Logged("owner"), ElementsAre("owner removed"));
}

// PendingThenComplete sends RemovePending by path, then RemoveComplete by handle.
INSTANTIATE_TEST_SUITE_P(
    Orders, DoubleRemovalTest,
    ::testing::Values(DoubleRemovalCase{"PathThenHandle", true, HidEventKind::RemoveComplete},
                      DoubleRemovalCase{"HandleThenPath", false, HidEventKind::RemoveComplete},
                      DoubleRemovalCase{"PendingThenComplete", true, HidEventKind::RemovePending}),
    [](const ::testing::TestParamInfo<DoubleRemovalCase>& info) { return info.param.name; });

TEST_F(RemovalTest, RemovalOfAnUnlistedInterfaceChangesNothing) {
  FakeHidBackend::Interface unrelated = kOtherVendor;
  backend_.Plug("/dev/hidraw9", unrelated);
  // This connection was never opened by the manager, so no entry holds it.
  testing::FakeConnection stranger;
  Event(HidEventKind::RemoveComplete, "/dev/hidraw9");
  HandleEvent(HidEventKind::RemoveComplete, &stranger);
  HandleEvent(HidEventKind::RemoveComplete, nullptr);

  EXPECT_EQ(manager_->deviceCount(), 2);
  // Unlike a real removal, unmatched events leave the last arrival in place.
  EXPECT_NE(manager_->GetLastArrivedDevice(), nullptr);
  EXPECT_THAT(Logged("owner"), IsEmpty());
}

TEST_F(RemovalTest, AnyRemovalClearsTheLastArrival) {
  ASSERT_EQ(manager_->GetLastArrivedDevice()->devicePath, "/dev/hidraw1");
  // hidraw1 arrived last, yet removing hidraw0 still clears the last arrival.
  Event(HidEventKind::RemoveComplete, "/dev/hidraw0");
  EXPECT_EQ(manager_->GetLastArrivedDevice(), nullptr);
}

TEST_F(RemovalTest, QueryRemoveClosesButKeepsTheEntryUntilRemovedByPath) {
  // QueryRemove by handle closes the connection and drops the entry's handle, but keeps the entry
  // and says nothing to the owner.
  HandleEvent(HidEventKind::QueryRemove, firstConnection_.get());

  EXPECT_TRUE(firstConnection_->IsClosed());
  EXPECT_EQ(first_->Handle(), nullptr);
  EXPECT_EQ(manager_->deviceCount(), 2);
  EXPECT_THAT(Logged("owner"), IsEmpty());

  // Still listed, so the same path arriving again is not opened a second time.
  Event(HidEventKind::Arrival, "/dev/hidraw0");
  EXPECT_THAT(Logged("describe"), IsEmpty());

  // Its handle is gone: a removal by the old handle (or by no handle, which a closed entry now
  // has) finds nothing; the one by path does.
  HandleEvent(HidEventKind::RemoveComplete, firstConnection_.get());
  HandleEvent(HidEventKind::RemoveComplete, nullptr);
  EXPECT_EQ(manager_->deviceCount(), 2);
  Event(HidEventKind::RemoveComplete, "/dev/hidraw0");
  EXPECT_THAT(Paths(), ElementsAre("/dev/hidraw1"));
  EXPECT_THAT(Logged("owner"), ElementsAre("owner removed"));
}

TEST_F(RemovalTest, EntryHeldAfterRemovalHasNoConnection) {
  // What a worker holds from an earlier GetSelectedDevice.
  manager_->SetSelectedDevice(first_);
  const HidDeviceEntryPtr held = manager_->GetSelectedDevice();
  Event(HidEventKind::RemoveComplete, "/dev/hidraw0");

  // After removal, a copy held elsewhere has no handle, and its handle key is 0.
  EXPECT_EQ(held->Handle(), nullptr);
  EXPECT_EQ(held->HandleKey(), 0u);
  EXPECT_TRUE(firstConnection_->IsClosed());
  uint8_t reply[kReportSize] = {};
  // The fake fails every read once it is closed, so code that kept the connection gets Failed
  // rather than I/O.
  EXPECT_EQ(firstConnection_->Read(Report(reply), std::chrono::milliseconds(0)), IoStatus::Failed);
}

TEST_F(RemovalTest, RemovingTheListsOwnElementIsSafe) {
  // The reference handed in is the vector's element, destroyed by the erase.
  manager_->RemoveDevice(manager_->Entries()[0]);
  EXPECT_THAT(Paths(), ElementsAre("/dev/hidraw1"));
  EXPECT_TRUE(firstConnection_->IsClosed());
  // The erase moves the next entry into that element: it must not be the one closed.
  EXPECT_FALSE(backend_.ConnectionOf("/dev/hidraw1")->IsClosed());
  EXPECT_NE(manager_->Entries()[0]->Handle(), nullptr);
}

TEST_F(RemovalTest, HandleRegistrationIsReleasedOnTheNextProcessEventsOnly) {
  ASSERT_EQ(first_->handleNotification, 1u);
  // CloseDevice clears the entry's registration field at once but defers the backend call.
  EXPECT_TRUE(manager_->CloseDevice(*first_));
  EXPECT_EQ(first_->handleNotification, 0u);
  EXPECT_THAT(Logged("unregister"), IsEmpty());

  EXPECT_TRUE(manager_->CloseDevice(*first_));  // closing twice queues nothing more
  manager_->ProcessEvents();
  // The queued unregister runs on the next ProcessEvents, and only once.
  EXPECT_THAT(Logged("unregister"), ElementsAre("unregister 1"));
  manager_->ProcessEvents();
  EXPECT_THAT(Logged("unregister"), ElementsAre("unregister 1"));
}

TEST_F(RemovalTest, RemovalByHandleReleasesItsRegistrationAfterTheEvent) {
  HandleEvent(HidEventKind::RemoveComplete, firstConnection_.get());
  // In one ProcessEvents the owner hears of the removal first, and the registration is released
  // after it.
  EXPECT_THAT(log_, ElementsAre("owner removed", "unregister 1"));
}

TEST_F(RemovalTest, TeardownClosesEverythingAndTellsNobody) {
  backend_.Plug("/dev/hidraw2", kBootloader);
  // Added third, hidraw2 gets registration 3.
  manager_->AddDevice("/dev/hidraw2");
  log_.clear();
  const HidDeviceEntryPtr held = manager_->GetLastArrivedDevice();

  // Destroying the manager closes every connection, empties the handle of entries held elsewhere
  // and releases all three registrations in any order, without any owner notice.
  manager_.reset();

  for (const char* path : {"/dev/hidraw0", "/dev/hidraw1", "/dev/hidraw2"}) {
    EXPECT_TRUE(backend_.ConnectionOf(path)->IsClosed()) << path;
  }
  EXPECT_EQ(held->Handle(), nullptr);
  EXPECT_THAT(Logged("owner"), IsEmpty());
  EXPECT_THAT(Logged("unregister"),
              ::testing::UnorderedElementsAre("unregister 1", "unregister 2", "unregister 3"));
  // The destructor also stops the notifications that Initialize started.
  EXPECT_TRUE(backend_.stopped);
}

TEST(HidManagerTeardownTest, ManagerNeverInitializedTearsDownQuietly) {
  std::vector<std::string> log;
  FakeHidBackend backend(log);
  { CHidManager manager(backend); }
  EXPECT_FALSE(backend.stopped);
  EXPECT_THAT(log, IsEmpty());
}

// The worker reads the last arrival and its connection while the UI thread adds and removes.
TEST_F(HidManagerTest, WorkerReadsEntriesWhileTheListChanges) {
  Init();
  backend_.Plug("/dev/hidraw0", kBootloader);
  std::atomic<bool> done{false};
  // The worker keeps shared pointers to the entry and its connection, so a removal during a read
  // only closes the connection, and the read then fails.
  std::thread worker([&] {
    while (!done) {
      if (HidDeviceEntryPtr entry = manager_->GetLastArrivedDevice()) {
        if (std::shared_ptr<HidConnection> handle = entry->Handle()) {
          uint8_t reply[kReportSize] = {};
          (void)handle->Read(Report(reply), std::chrono::milliseconds(0));
        }
      }
      (void)manager_->GetSelectedDevice();
    }
  });
  // Each round adds, selects and removes the same path, so the list keeps changing under the
  // worker.
  for (int i = 0; i < 200; ++i) {
    manager_->AddDevice("/dev/hidraw0");
    manager_->SetSelectedDevice(manager_->GetLastArrivedDevice());
    Event(HidEventKind::RemoveComplete, "/dev/hidraw0");
  }
  done = true;
  worker.join();
  // Only the final count is asserted here; the two threads running together without a crash is the
  // rest of the check.
  EXPECT_EQ(manager_->deviceCount(), 0);
}

}  // namespace
}  // namespace halvane
