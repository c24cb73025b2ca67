#include "platform/ProcessLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/LinkFrame.h"
#include "platform/LinkServer.h"
#include "platform/SingleInstance.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

// Qt is not instrumented: where it reads an object that it has freed, the
// memory must be garbage, as it soon is in the field, for the read to fail
// here too instead of finding the old values.
extern "C" const char* __asan_default_options() { return "max_free_fill_size=65536"; }

namespace {

using namespace norvia;
using norvia::test::TempDir;
using norvia::test::WaitFor;

TEST(LinkFrame, RoundTripAndRefusals) {
  const LinkFrame frames[] = {{LinkKind::UpdaterCode, 7, 0xfffffffeu}, {LinkKind::Close, 0, 0}, {LinkKind::Show, 0, 0}};
  for (const LinkFrame& frame : frames) {
    const auto bytes = EncodeLinkFrame(frame);
    EXPECT_EQ(DecodeLinkFrame(bytes), frame);
  }
  const auto show = EncodeLinkFrame({LinkKind::Show, 0, 0});
  EXPECT_EQ(std::string(show.begin(), show.begin() + 8), std::string("NVLK\x03\0\0\0", 8)) << "little-endian kind";

  struct Broken {
    const char* what;
    std::size_t offset;
    std::uint8_t byte;
  } cases[] = {{"wrong magic", 0, 'X'}, {"unknown kind", 4, 9}, {"show with a code", 8, 1}, {"show with a value", 15, 1}};
  for (const Broken& broken : cases) {
    auto bytes = show;
    bytes[broken.offset] = broken.byte;
    EXPECT_FALSE(DecodeLinkFrame(bytes)) << broken.what;
  }
}

TEST(ProcessLink, OnlyTheSameUserMaySend) {
  const uid_t own = 1000;
  EXPECT_TRUE(IsLinkPeerAllowed(1000, own));
  EXPECT_FALSE(IsLinkPeerAllowed(1001, own));
  EXPECT_FALSE(IsLinkPeerAllowed(0, own)) << "not even root commands another user's program";
}

class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_runtime_ = old;
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (old_runtime_.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
  }

  TempDir dir_;
  std::string old_runtime_;
};

TEST_F(LinkTest, RuntimeFolderIsPrivate) {
  std::string error;
  const auto folder = LinkRuntimeFolder(&error);
  ASSERT_TRUE(folder) << error;
  EXPECT_EQ(*folder, dir_.path().string() + "/norvia");
  struct stat info{};
  ASSERT_EQ(stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  chmod(folder->c_str(), 0755);
  EXPECT_FALSE(LinkRuntimeFolder(&error)) << "a folder others can enter is refused";
  EXPECT_NE(error.find("open to others"), std::string::npos) << error;
}

TEST_F(LinkTest, SecondClaimShowsTheFirstAndOnlyKnownFramesArrive) {
  SingleInstance first("Norvia Manager/1");
  std::string error;
  ASSERT_EQ(first.ClaimCaption(&error), SingleInstance::Claim::First) << error;
  std::vector<std::pair<LinkFrame, LinkPeer>> received;
  ASSERT_TRUE(first.Listen([](const LinkFrame& frame) { return frame.kind == LinkKind::Show; },
                           [&](const LinkFrame& frame, const LinkPeer& peer) { received.emplace_back(frame, peer); },
                           &error))
      << error;
  const std::string socket_path = LinkSocketPath(*LinkRuntimeFolder(&error), "Norvia Manager/1");
  EXPECT_EQ(socket_path, dir_.path().string() + "/norvia/Norvia_Manager_1.sock");

  // Junk and a frame the owner does not take end their connection unheard.
  const auto refused = EncodeLinkFrame({LinkKind::UpdaterCode, 3, 0});
  const std::string attempts[] = {"hello, are you there?", std::string(refused.begin(), refused.end())};
  std::atomic<bool> intruder_done{false};
  std::atomic<int> hang_ups{0};
  std::thread intruder([&] {
    for (const std::string& bytes : attempts) {
      QLocalSocket socket;
      socket.connectToServer(QString::fromStdString(socket_path));
      if (!socket.waitForConnected(5000)) continue;
      socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
      socket.waitForBytesWritten(5000);
      if (socket.waitForDisconnected(20000)) ++hang_ups;
    }
    intruder_done = true;
  });
  const bool hung_up = WaitFor([&] { return intruder_done.load(); });
  intruder.join();
  ASSERT_TRUE(hung_up);
  EXPECT_EQ(hang_ups.load(), 2) << "the server hangs up on both";
  EXPECT_TRUE(received.empty());

  SingleInstance second("Norvia Manager/1");
  EXPECT_EQ(second.ClaimCaption(&error), SingleInstance::Claim::AnotherRuns);
  ASSERT_TRUE(WaitFor([&] { return !received.empty(); }));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, (LinkFrame{LinkKind::Show, 0, 0}));
  EXPECT_EQ(received[0].second.pid, getpid()) << "the sender's process is known";
  EXPECT_EQ(received[0].second.uid, getuid());
}

// socat sends a show frame to the socket, as this user or as another one.
// Returns socat's exit code.
int SendWithSocat(const std::string& socket_path, bool as_other_user) {
  QStringList arguments = {"-u", "STDIN", "UNIX-CONNECT:" + QString::fromStdString(socket_path)};
  QString program = "socat";
  if (as_other_user) {
    arguments.prepend(program);
    arguments = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + arguments;
    program = "setpriv";
  }
  QProcess socat;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("LC_ALL", "C");  // as every outside tool of the tests
  socat.setProcessEnvironment(environment);
  socat.start(program, arguments);
  if (!socat.waitForStarted(20000)) return -1;
  const auto frame = EncodeLinkFrame({LinkKind::Show, 0, 0});
  socat.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
  socat.closeWriteChannel();
  if (!socat.waitForFinished(20000)) return -1;
  return socat.exitCode();
}

// The socket is open to everyone here, so that only the peer check stands
// between another user and the program.
TEST_F(LinkTest, PeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  chmod(dir_.path().c_str(), 0755);
  const std::string socket_path = (dir_ / "open.sock").string();
  std::vector<LinkPeer> senders;
  LinkServer server([](const LinkFrame&) { return true; },
                    [&](const LinkFrame&, const LinkPeer& sender) { senders.push_back(sender); });
  std::string error;
  ASSERT_TRUE(server.Listen(socket_path, &error)) << error;
  chmod(socket_path.c_str(), 0777);

  ASSERT_EQ(SendWithSocat(socket_path, true), 0) << "the other user reached the socket";
  ASSERT_EQ(SendWithSocat(socket_path, false), 0);
  ASSERT_TRUE(WaitFor([&] { return !senders.empty(); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(senders.size(), 1u) << "only the frame of the same user arrives";
  EXPECT_EQ(senders[0].uid, getuid());
}

// A close request ends the program, which runs the event loop while its
// workers stop; a sender that hung up right after its frames has its
// connection freed meanwhile. Nothing may touch that connection afterwards.
TEST_F(LinkTest, HandlerThatRunsTheEventLoopOutlivesItsConnection) {
  const std::string socket_path = (dir_ / "link.sock").string();
  QObject owner;
  std::vector<LinkFrame> handled;
  bool connection_freed = false;
  auto* server = new LinkServer(
      [](const LinkFrame&) { return true; },
      [&](const LinkFrame& frame, const LinkPeer&) {
        handled.push_back(frame);
        if (frame.kind != LinkKind::Close) return;
        connection_freed = WaitFor([&] { return owner.findChildren<QLocalSocket*>().isEmpty(); }, 20000);
        QCoreApplication::quit();
      },
      &owner);
  std::string error;
  ASSERT_TRUE(server->Listen(socket_path, &error)) << error;

  // Both frames and the hang-up are there before the server reads a byte.
  QLocalSocket sender;
  sender.connectToServer(QString::fromStdString(socket_path));
  ASSERT_TRUE(sender.waitForConnected(5000));
  for (const LinkFrame& frame : {LinkFrame{LinkKind::Show, 0, 0}, LinkFrame{LinkKind::Close, 0, 0}}) {
    const auto bytes = EncodeLinkFrame(frame);
    sender.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  ASSERT_TRUE(sender.waitForBytesWritten(5000) || sender.bytesToWrite() == 0);
  sender.disconnectFromServer();

  ASSERT_TRUE(norvia::test::RunApplicationUntilQuit());
  EXPECT_TRUE(connection_freed);
  EXPECT_EQ(handled, (std::vector<LinkFrame>{{LinkKind::Show, 0, 0}, {LinkKind::Close, 0, 0}}));
}

// A sender that stops half-way through a frame is hung up on, so such
// senders cannot hold the link shut for others.
TEST_F(LinkTest, AConnectionThatSendsHalfAFrameIsClosed) {
  const std::string socket_path = (dir_ / "link.sock").string();
  LinkServer server([](const LinkFrame&) { return true; }, [](const LinkFrame&, const LinkPeer&) {});
  std::string error;
  ASSERT_TRUE(server.Listen(socket_path, &error)) << error;
  std::atomic<bool> closed{false};
  std::thread sender([&] {
    QLocalSocket client;
    client.connectToServer(QString::fromStdString(socket_path));
    if (!client.waitForConnected(3000)) return;
    client.write("NVLK\x03", 5);
    client.waitForBytesWritten(3000);
    closed = !client.waitForReadyRead(15000) && client.state() == QLocalSocket::UnconnectedState;
  });
  QElapsedTimer timer;
  timer.start();
  while (!closed && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  sender.join();
  EXPECT_TRUE(closed);
}

TEST_F(LinkTest, NobodyListeningMeansNotSent) {
  EXPECT_FALSE(SendLinkFrame("Nobody", {LinkKind::Show, 0, 0}, 200));
  EXPECT_FALSE(IsLinkCaptionListening("Nobody", 200));

  // A program holds its caption a moment before it takes frames.
  SingleInstance starting("Starting");
  std::string error;
  ASSERT_EQ(starting.ClaimCaption(&error), SingleInstance::Claim::First) << error;
  EXPECT_TRUE(IsLinkCaptionOwned("Starting"));
  EXPECT_FALSE(IsLinkCaptionListening("Starting", 200));
  ASSERT_TRUE(starting.Listen([](const LinkFrame&) { return true; }, [](const LinkFrame&, const LinkPeer&) {}, &error))
      << error;
  EXPECT_TRUE(IsLinkCaptionListening("Starting", 200));
}

}  // namespace
