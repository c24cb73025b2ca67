#include "core/ServicesThread.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/platform/FakeDeviceTree.h"
#include "tests/support/QueueDispatcher.h"
#include "tests/support/TempDir.h"

namespace norvia {

namespace {

using norvia::test::FakeDeviceTree;
using norvia::test::QueueDispatcher;
using norvia::test::TempDir;
using List = std::vector<std::string>;

constexpr std::int32_t kNone = kDeviceStateNotChosen;
constexpr std::int32_t kChosen = kDeviceStateChosen;

// One pass of the choice step, for one device: what was chosen, what the pass
// lists, what the user asked for, and what follows.
struct ChoiceCase {
  const char* name;
  std::int32_t state;
  const char* chosen;
  List listed;
  const char* request;  // nullptr for none
  bool release;         // ports only
  std::int32_t want_state;
  const char* want_chosen;
  bool answered;
};

const ChoiceCase kChoiceCases[] = {
    {"first pass, nothing there", kDeviceStateUnknown, "", {}, nullptr, false, kNone, "", false},
    {"plugged in is not chosen", kNone, "", {"A"}, nullptr, false, kNone, "", false},
    {"requested and listed", kNone, "", {"A", "B"}, "B", false, kChosen, "B", true},
    {"requested but absent", kNone, "", {"A"}, "C", false, kNone, "", true},
    {"names compare exactly", kNone, "", {"/media/u/STICK"}, "/media/u/stick", false, kNone, "", true},
    {"an empty request is answered", kNone, "", {"A"}, "", false, kNone, "", true},
    {"kept while listed", kChosen, "A", {"A"}, nullptr, false, kChosen, "A", false},
    {"pulled out", kChosen, "A", {"B"}, nullptr, false, kNone, "", false},
    {"returned is not chosen again", kNone, "", {"A", "B"}, nullptr, false, kNone, "", false},
    {"pulled out, another requested", kChosen, "A", {"B"}, "B", false, kChosen, "B", true},
    {"a new choice replaces the old", kChosen, "A", {"A", "B"}, "B", false, kChosen, "B", true},
    {"an absent choice keeps the old", kChosen, "A", {"A"}, "C", false, kChosen, "A", true},
    {"released while connected", kChosen, "A", {"A"}, nullptr, true, kNone, "", false},
    {"release without a choice", kNone, "", {"A"}, nullptr, true, kNone, "", false},
};

TEST(ServicesThread, ChoiceStepForSticksAndPorts) {
  for (const ChoiceCase& c : kChoiceCases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t kAnswered = 3, kTicket = 7;
    const std::uint32_t ticket = c.request ? kTicket : kAnswered;
    const char* request = c.request ? c.request : "";
    if (!c.release) {
      sServicesStatus status;
      status.PenDrive = {c.state, c.chosen, kAnswered};
      status.PenDrives = c.listed;
      sDeviceRequests requests;
      requests.PenDrive = request;
      requests.PenDriveTicket = ticket;
      ApplyDeviceChoices(status, requests);
      EXPECT_EQ(status.PenDrive, (sPenDriveStatus{c.want_state, c.want_chosen, c.answered ? kTicket : kAnswered}));
      EXPECT_EQ(requests.PenDrive, "");
      EXPECT_EQ(status.ComPort.State, kNone) << "the port is untouched by a stick request";
    }
    sServicesStatus status;
    status.ComPort = {c.state, c.chosen, kAnswered};
    status.ComPorts = c.listed;
    sDeviceRequests requests;
    requests.ComPort = request;
    requests.ComPortTicket = ticket;
    requests.ComPortRelease = c.release;
    ApplyDeviceChoices(status, requests);
    EXPECT_EQ(status.ComPort, (sComPortStatus{c.want_state, c.want_chosen, c.answered ? kTicket : kAnswered}));
    EXPECT_EQ(requests.ComPort, "");
    EXPECT_FALSE(requests.ComPortRelease);
  }
}

const FakeDeviceTree::UsbIds kStickUsb{"0781", "5567", "4C530001"};
const FakeDeviceTree::ScsiIds kStickScsi{"SanDisk", "Cruzer Blade", "1.00"};

// A running device watch over a fake tree; the test thread plays the GUI.
class ServicesThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.AddSataDisk("sda", "8:0", 1, {"ATA", "WDC WD10EZEX", "1A01"});
    tree.AddPartition("sda", "sda1", 1, "8:1");
    tree.Mount("8:1", "/home");
    tree.AddOnBoardSerialPort("ttyS0", 4);
    tree.AddUsbSerialPort("ttyUSB1", 9, {"c251", "16f4", "X"});  // never offered
  }

  void StartWatch() {
    watch = std::make_unique<TServicesThread>(&gui, dir.path(), std::chrono::milliseconds(20));
    watch->OnStatus = [this](const sServicesStatus* status) { events.push_back(*status); };
    watch->Resume();
    ASSERT_TRUE(watch->Start());
  }

  // Lets the watch run until the last published status satisfies `done`.
  bool WaitFor(const std::function<bool(const sServicesStatus&)>& done) {
    return gui.DrainUntil([&] { return !events.empty() && done(events.back()); }, 20000);
  }

  // Lets the watch run two whole passes at least.
  void RunPasses() {
    const unsigned before = watch->PassesRun();
    ASSERT_TRUE(gui.DrainUntil([&] { return watch->PassesRun() >= before + 3; }, 60000));
  }

  void PlugStick(const std::string& disk, const std::string& dev_major_minor_base, int port) {
    tree.AddUsbDisk(disk, dev_major_minor_base + "0", port, kStickUsb, kStickScsi);
    tree.AddPartition(disk, disk + "1", 1, dev_major_minor_base + "1");
    tree.Mount(dev_major_minor_base + "1", "/media/user/" + disk);
  }

  sServicesStatus Published() {
    watch->LockStatus();
    sServicesStatus copy = watch->Published();
    watch->UnlockStatus();
    return copy;
  }

  QueueDispatcher gui;
  TempDir dir;
  FakeDeviceTree tree{dir.path()};
  std::vector<sServicesStatus> events;
  std::unique_ptr<TServicesThread> watch;  // last: stopped before the rest goes
};

TEST_F(ServicesThreadTest, FirstStatusThenNothingUntilSomethingChanges) {
  StartWatch();
  ASSERT_TRUE(WaitFor([](const sServicesStatus& s) { return s.State == 1; }));
  const sServicesStatus& first = events.front();
  EXPECT_EQ(first.PenDrive, (sPenDriveStatus{kNone, "", 0}));
  EXPECT_EQ(first.ComPort, (sComPortStatus{kNone, "", 0}));
  EXPECT_EQ(first.PenDrives, List{}) << "a SATA disk is no stick";
  EXPECT_EQ(first.ComPorts, List{"/dev/ttyS0"}) << "the maker's USB serial device is not offered";

  RunPasses();
  EXPECT_EQ(events.size(), 1u) << "passes that change nothing publish nothing";
  EXPECT_EQ(Published(), events.back());

  // A stick with two partitions gives two drives; the maker's memory-card
  // device gives none. Plugged in is not chosen.
  tree.AddUsbDisk("sdc", "8:32", 3, kStickUsb, kStickScsi);
  tree.AddPartition("sdc", "sdc1", 1, "8:33");
  tree.AddPartition("sdc", "sdc2", 2, "8:34");
  tree.Mount("8:33", "/media/user/b");
  tree.Mount("8:34", "/media/user/A");
  tree.AddUsbDisk("sdd", "8:48", 4, {"1d6b", "0104", "R"}, {"QUILLMAR", "RVK SDCARD", "1"});
  tree.AddPartition("sdd", "sdd1", 1, "8:49");
  tree.Mount("8:49", "/media/user/RVK");
  ASSERT_TRUE(WaitFor([](const sServicesStatus& s) { return s.PenDrives.size() == 2; }));
  EXPECT_EQ(events.back().PenDrives, (List{"/media/user/A/", "/media/user/b/"}));
  EXPECT_EQ(events.back().PenDrive.State, kNone);
  List offered;
  watch->GetPenDriveList(offered);
  EXPECT_EQ(offered, events.back().PenDrives);
}

TEST_F(ServicesThreadTest, StickRequestedPulledAndReturned) {
  PlugStick("sdb", "8:1", 2);
  StartWatch();
  ASSERT_TRUE(WaitFor([](const sServicesStatus& s) { return s.PenDrives == List{"/media/user/sdb/"}; }));

  // A request for a stick that is not there is answered all the same.
  std::uint32_t ticket = watch->RequestPenDrive("/media/user/none");
  ASSERT_TRUE(WaitFor([&](const sServicesStatus& s) { return s.PenDrive.Answered == ticket; }));
  EXPECT_EQ(events.back().PenDrive.State, kNone);

  ticket = watch->RequestPenDrive("/media/user/sdb/");
  ASSERT_TRUE(WaitFor([&](const sServicesStatus& s) { return s.PenDrive.Answered == ticket; }));
  EXPECT_EQ(events.back().PenDrive, (sPenDriveStatus{kChosen, "/media/user/sdb/", ticket}));

  // A pass that cannot read the mount table keeps the last lists and the choice.
  const auto table = dir.path() / "proc/self/mountinfo";
  std::filesystem::rename(table, dir.path() / "mountinfo.away");
  std::size_t seen = events.size();
  RunPasses();
  EXPECT_EQ(events.size(), seen);
  EXPECT_EQ(Published().PenDrive.State, kChosen);
  std::filesystem::rename(dir.path() / "mountinfo.away", table);

  tree.RemoveDisk("sdb");
  ASSERT_TRUE(WaitFor([](const sServicesStatus& s) { return s.PenDrives.empty(); }));
  EXPECT_EQ(events.back().PenDrive, (sPenDriveStatus{kNone, "", ticket}));

  PlugStick("sdb", "8:1", 2);
  ASSERT_TRUE(WaitFor([](const sServicesStatus& s) { return !s.PenDrives.empty(); }));
  EXPECT_EQ(events.back().PenDrive.State, kNone) << "a returned stick must be chosen again";
}

TEST_F(ServicesThreadTest, PortRequestedReleasedAndRequestedAgain) {
  tree.AddUsbSerialPort("ttyUSB0", 2, {"0403", "6001", "A1"});
  StartWatch();
  ASSERT_TRUE(WaitFor([](const sServicesStatus& s) { return s.ComPorts.size() == 2; }));
  EXPECT_EQ(events.back().ComPorts, (List{"/dev/ttyS0", "/dev/ttyUSB0"}));

  std::uint32_t ticket = watch->RequestComPort("/dev/ttyUSB0");
  ASSERT_TRUE(WaitFor([&](const sServicesStatus& s) { return s.ComPort.Answered == ticket; }));
  EXPECT_EQ(events.back().ComPort.State, kChosen);
  EXPECT_EQ(events.back().ComPort.PortName, "/dev/ttyUSB0");

  watch->ReleaseComPort();
  ASSERT_TRUE(WaitFor([](const sServicesStatus& s) { return s.ComPort.State == kNone; }));
  EXPECT_EQ(events.back().ComPorts.size(), 2u) << "released, still connected";

  ticket = watch->RequestComPort("/dev/ttyUSB0");
  ASSERT_TRUE(WaitFor([&](const sServicesStatus& s) { return s.ComPort.Answered == ticket; }));
  EXPECT_EQ(events.back().ComPort.State, kChosen);

  tree.RemoveTty("ttyUSB0");
  ASSERT_TRUE(WaitFor([](const sServicesStatus& s) { return s.ComPort.State == kNone; }));
  EXPECT_EQ(events.back().ComPorts, List{"/dev/ttyS0"});
}

TEST_F(ServicesThreadTest, StoppedWatchPublishesNothingMore) {
  StartWatch();
  ASSERT_TRUE(WaitFor([](const sServicesStatus& s) { return s.State == 1; }));
  watch->Stop(1);
  EXPECT_TRUE(watch->IsFinished());
  std::size_t seen = events.size();
  PlugStick("sdb", "8:1", 2);
  // The watch has left its loop: whatever it could still publish would wait here.
  gui.ProcessEvents();
  EXPECT_EQ(events.size(), seen);
}

}  // namespace

}  // namespace norvia
