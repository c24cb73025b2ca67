// Desktop notifications against buses and services that misbehave: the news
// gets its outcome within a deadline, the event loop goes on meanwhile, and
// the object goes at once wherever its connection stands.
#include "gui/DBusNotifications.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/gui/SessionBusPeers.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

namespace norvia {
namespace {

using test::FakeNotificationService;
using test::HangingUpBus;
using test::PrivateBus;
using test::SilentBus;
using test::TalkingBus;
using test::TempDir;
using test::WaitFor;

// Room for a loaded machine on top of a deadline; still well below the bus
// library's own 25 s wait that the deadlines stand in for.
constexpr int kSlackMs = 10000;
// Going waits on no connection: this is below the deadline of the connection
// under way that it would otherwise wait for.
constexpr long long kGoneWithinMs = 2000;

struct Outcome {
  bool delivered;
  QString text;
};

class Notifications {
 public:
  explicit Notifications(const QString& address) : object_(std::make_unique<TDBusNotifications>(address)) {
    object_->OnShown = [this](bool delivered, const QString& text) { outcomes.push_back({delivered, text}); };
  }
  TDBusNotifications* operator->() { return object_.get(); }
  // Milliseconds the object takes to go.
  long long Destroy() {
    const auto start = std::chrono::steady_clock::now();
    object_.reset();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  }

  std::vector<Outcome> outcomes;

 private:
  std::unique_ptr<TDBusNotifications> object_;
};

// A bus that answers nothing, or nothing of use, and addresses where no bus
// of use is to be found.
TEST(DBusNotifications, AnUnfitBusFailsTheNewsWithinTheDeadline) {
  TempDir dir;
  SilentBus silent(dir / "silent");
  HangingUpBus hanging_up(dir / "hangs-up");
  TalkingBus nonsense(dir / "nonsense", TalkingBus::Says::Nonsense);
  TalkingBus hello_only(dir / "hello-only", TalkingBus::Says::HelloOnly);
  SilentBus on_tcp(SilentBus::OnLoopback{});
  for (const bool listening : {silent.listening(), hanging_up.listening(), nonsense.listening(),
                               hello_only.listening(), on_tcp.listening()}) {
    ASSERT_TRUE(listening);
  }
  QStringList missing(9000, QStringLiteral("unix:path=") + QString::fromStdString((dir / "none").string()));
  const struct {
    const char* bus;
    QString address;
  } cases[] = {
      {"never answers", silent.address()},
      {"hangs up", hanging_up.address()},
      {"answers the authentication with nonsense", nonsense.address()},
      {"answers Hello and nothing more", hello_only.address()},
      {"on a transport not tried", on_tcp.address()},
      {"an address of very many entries", missing.join(QLatin1Char(';')) + ';' + silent.address()},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.bus);
    Notifications notifications(test.address);
    notifications->Show("NorviaManager", "first news");
    notifications->Close();
    notifications->Show("NorviaManager", "latest news");
    // The event loop goes on meanwhile.
    bool ticked = false;
    QTimer::singleShot(50, [&] { ticked = true; });
    ASSERT_TRUE(WaitFor([&] { return ticked; }, 5000));

    // The latest news fails, and only that.
    ASSERT_TRUE(WaitFor([&] { return !notifications.outcomes.empty(); },
                        TBusLink::kOpenLimitMs + TBusLink::kReplyLimitMs + kSlackMs));
    ASSERT_EQ(notifications.outcomes.size(), 1u);
    EXPECT_FALSE(notifications.outcomes[0].delivered);
    EXPECT_EQ(notifications.outcomes[0].text, "latest news");

    // Going while a new connection is under way waits for nothing, and the
    // connection's end reaches nothing.
    notifications->Show("NorviaManager", "news");
    EXPECT_LT(notifications.Destroy(), kGoneWithinMs);
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(notifications.outcomes.size(), 1u);
  }
}

// A real bus, on a path (its bytes need not be UTF-8) or in the abstract
// namespace, also behind address entries of no use (as the bus library, the
// link passes over a transport it does not speak and a path where no bus
// listens); a service that answers takes the news, which goes with the
// object; a mute one fails it once the answer is overdue.
TEST(DBusNotifications, TheServiceTakesTheNewsOrFailsItWithinTheReplyLimit) {
  TempDir sockets;
  const QString unusable =
      "tcp:host=127.0.0.1,port=1;unix:path=" + QString::fromStdString((sockets / "none").string()) + ';';
  const struct {
    const char* service;
    std::string listen;  // empty: a socket path
    QString before;      // address entries before the bus
    bool mute;
  } cases[] = {
      {"answers, on a socket path", "", "", false},
      {"answers, on a socket path that is not UTF-8", "unix:path=" + (sockets / "bus").string() + "%ff", "", false},
      {"answers, in the abstract namespace", "unix:abstract=norvia-notifications-" + std::to_string(::getpid()), "",
       false},
      {"answers, behind entries of no use", "", unusable, false},
      {"never answers", "", "", true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.service);
    PrivateBus bus(test.listen);
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    FakeNotificationService service(bus.address(), test.mute);
    ASSERT_TRUE(service.registered());
    Notifications notifications(test.before + bus.address());

    notifications->Show("NorviaManager", "news");
    ASSERT_TRUE(WaitFor([&] { return !notifications.outcomes.empty(); },
                        TBusLink::kOpenLimitMs + TBusLink::kReplyLimitMs + kSlackMs));
    ASSERT_EQ(service.shown.size(), 1u);
    EXPECT_EQ(service.shown[0].summary, "NorviaManager");
    EXPECT_EQ(service.shown[0].body, "news");
    EXPECT_EQ(notifications.outcomes[0].delivered, !test.mute);
    EXPECT_LT(notifications.Destroy(), kGoneWithinMs);
    if (!test.mute) {
      ASSERT_TRUE(WaitFor([&] { return !service.closed.empty(); }, PrivateBus::kLimitMs));
      EXPECT_EQ(service.closed, std::vector<uint>{1u}) << "what was shown goes with the object";
    }
  }
}

}  // namespace
}  // namespace norvia
