// Desktop notifications against buses that misbehave: the window must go on
// while the bus keeps it waiting, and the news still gets its outcome.
#include "gui/DBusNotifications.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QString>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

namespace norvia {
namespace {

using test::TempDir;
using test::WaitFor;

// A socket that takes connections into its backlog and never says a word: a
// bus hung in its start, or anything else listening where the bus should be.
class SilentBus {
 public:
  explicit SilentBus(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 8) == 0;
    address_ = QStringLiteral("unix:path=") + QString::fromStdString(path.string());
  }
  ~SilentBus() { Hang(); }
  bool listening() const { return listening_; }
  const QString& address() const { return address_; }
  // Goes away: the connections in its backlog are reset.
  void Hang() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool listening_ = false;
  QString address_;
};

struct Outcome {
  bool delivered;
  QString text;
};

TEST(DBusNotifications, ABusThatNeverAnswersKeepsNeitherTheWindowNorTheNewsWaiting) {
  TempDir dir;
  SilentBus bus(dir / "bus");
  ASSERT_TRUE(bus.listening());
  auto notifications = std::make_unique<TDBusNotifications>(bus.address());
  std::vector<Outcome> outcomes;
  notifications->OnShown = [&](bool delivered, const QString& text) { outcomes.push_back({delivered, text}); };

  notifications->Show("NorviaManager", "first news");
  notifications->Close();
  notifications->Show("NorviaManager", "latest news");
  // Nothing is known yet, and the event loop goes on meanwhile.
  EXPECT_TRUE(outcomes.empty());
  bool ticked = false;
  QTimer::singleShot(50, [&] { ticked = true; });
  ASSERT_TRUE(WaitFor([&] { return ticked; }, 5000));
  EXPECT_TRUE(outcomes.empty());

  // Once the bus is gone the latest news fails, and only that.
  bus.Hang();
  ASSERT_TRUE(WaitFor([&] { return !outcomes.empty(); }, 40000));
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].delivered);
  EXPECT_EQ(outcomes[0].text, "latest news");
  notifications.reset();
}

TEST(DBusNotifications, GoesWhileItsBusIsStillConnecting) {
  TempDir dir;
  SilentBus bus(dir / "bus");
  ASSERT_TRUE(bus.listening());
  auto notifications = std::make_unique<TDBusNotifications>(bus.address());
  bool reported = false;
  notifications->OnShown = [&](bool, const QString&) { reported = true; };
  notifications->Show("NorviaManager", "news");
  // The bus goes while the object waits for its connection to end; the
  // connection's answer then comes after the object: it must reach nothing.
  std::thread hang([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bus.Hang();
  });
  notifications.reset();
  hang.join();
  test::RunPendingEvents();
  EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace norvia
