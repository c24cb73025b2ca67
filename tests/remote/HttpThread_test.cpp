// The HTTP request worker against the fake remote service.
#include "remote/HttpThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/WaitFor.h"
#include "tools/fake_remote/FakeRemoteProcess.h"

namespace norvia {
namespace {

using test::FakeRemoteProcess;

// Quick to give up on a reply that does not come whole. The low-speed limit
// stays at its minute: only the deadline can end a request here.
constexpr HttpTimeouts kTimeouts{.connect_ms = 7000, .total_ms = 2000};

bool WaitIdle(THttpThread& channel) {
  return test::WaitFor([&] { return channel.IsIdle(); });
}

sHttpPostParams ChatMessage(const std::string& url, const std::string& text) {
  sHttpPostParams request;
  request.Url = url;
  request.Params = {{"CMD", "300"}, {"MSG", text}};
  return request;
}

// One chat message posted by a fresh worker, once the worker is idle again.
sHttpPostParams PostChatMessage(FakeRemoteProcess& service, const std::string& text) {
  THttpThread channel;
  channel.Configure(kTimeouts, "");
  auto request = ChatMessage(service.Url(), text);
  EXPECT_TRUE(channel.Post(&request));
  EXPECT_TRUE(WaitIdle(channel));
  EXPECT_TRUE(request.Done);
  return request;
}

TEST(HttpThread, PostsTheFieldsAsAFormInTheirOrder) {
  FakeRemoteProcess service;
  auto request = PostChatMessage(service, "Grüße & 100% = a+b/c ~*");
  EXPECT_TRUE(request.Success) << request.ErrorText;

  auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, "CMD=300&MSG=Gr%C3%BC%C3%9Fe+%26+100%25+%3D+a%2Bb%2Fc+%7E*");
  EXPECT_EQ(service.Fields(0), (std::vector<std::string>{"CMD=300", "MSG=Grüße & 100% = a+b/c ~*"}));
  auto headers = service.Command("headers 0");
  EXPECT_NE(std::find(headers.begin(), headers.end(), "Content-Type: application/x-www-form-urlencoded"),
            headers.end());
  EXPECT_TRUE(std::none_of(headers.begin(), headers.end(),
                           [](const std::string& line) { return line.rfind("Expect", 0) == 0; }));
}

struct ReplyCase {
  const char* name;
  const char* fault;  // what the service does to the request, or "" for nothing
  bool success;
  const char* status_line;
  const char* body;
  const char* error;  // part of ErrorText
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class HttpThreadReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(HttpThreadReply, GivesTheOutcomeAndWhatCameBack) {
  const ReplyCase& c = GetParam();
  FakeRemoteProcess service;
  if (*c.fault) service.Command(std::string("fault 300 ") + c.fault);
  auto request = PostChatMessage(service, "hello");
  EXPECT_EQ(request.Success, c.success);
  EXPECT_EQ(request.ResponseText(), c.status_line);
  EXPECT_EQ(request.Reply.body, c.body);
  EXPECT_NE(request.ErrorText.find(c.error), std::string::npos) << request.ErrorText;
  EXPECT_EQ(request.ErrorText.empty(), c.success);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HttpThreadReply,
    testing::Values(ReplyCase{"Ok", "", true, "HTTP/1.1 200 OK", "OK", ""},
                    ReplyCase{"AfterInterimReply", "interim", true, "HTTP/1.1 200 OK", "OK", ""},
                    ReplyCase{"ErrorStatus", "500", false, "HTTP/1.1 500 Internal Server Error",
                              "Internal trouble", "500"},
                    ReplyCase{"ClosedWithoutReply", "close", false, "", "", ""},
                    ReplyCase{"Stalled", "stall", false, "", "", "timed out"}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

TEST(HttpThread, RefusesASecondRequestWhileOneIsInFlight) {
  FakeRemoteProcess service;
  service.Command("fault 300 stall");
  THttpThread channel;
  channel.Configure(kTimeouts, "");
  auto first = ChatMessage(service.Url(), "first");
  auto second = ChatMessage(service.Url(), "second");
  ASSERT_TRUE(channel.Post(&first));
  EXPECT_FALSE(channel.Post(&second));
  ASSERT_TRUE(WaitIdle(channel));
  EXPECT_FALSE(first.Success);
  ASSERT_TRUE(channel.Post(&second));
  ASSERT_TRUE(WaitIdle(channel));
  EXPECT_TRUE(second.Success) << second.ErrorText;
  auto requests = service.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, "CMD=300&MSG=second");
}

// A reply that keeps coming a byte at a time passes any low-speed limit and
// would hold the channel for hours; the fake keeps it up for two minutes.
TEST(HttpThread, ATricklingReplyFailsAtTheDeadlineAndTheChannelGoesOn) {
  FakeRemoteProcess service;
  service.Command("fault 300 trickle");
  THttpThread channel;
  channel.Configure(kTimeouts, "");
  auto trickled = ChatMessage(service.Url(), "slowly");
  ASSERT_TRUE(channel.Post(&trickled));
  ASSERT_TRUE(WaitIdle(channel));
  EXPECT_FALSE(trickled.Success);
  EXPECT_NE(trickled.ErrorText.find("timed out"), std::string::npos) << trickled.ErrorText;
  EXPECT_EQ(trickled.ResponseText(), "HTTP/1.1 200 OK");
  // What came before the deadline stays.
  EXPECT_FALSE(trickled.Reply.body.empty());
  EXPECT_EQ(trickled.Reply.body.find_first_not_of('.'), std::string::npos) << trickled.Reply.body;
  EXPECT_TRUE(test::WaitFor([&] { return service.Command("stalls") == std::vector<std::string>{"0 closed"}; }));

  auto next = ChatMessage(service.Url(), "next");
  ASSERT_TRUE(channel.Post(&next));
  ASSERT_TRUE(WaitIdle(channel));
  EXPECT_TRUE(next.Success) << next.ErrorText;
  EXPECT_EQ(service.Count("300"), 2);
}

// A reply that does not come, and one that keeps coming a byte at a time.
class HttpThreadAbort : public testing::TestWithParam<const char*> {};

TEST_P(HttpThreadAbort, HangsUpAtOnceAndFailsLaterRequests) {
  FakeRemoteProcess service;
  service.Command(std::string("fault 300 ") + GetParam());
  THttpThread channel;
  // Nothing but the abort can end the request within the test.
  channel.Configure({.connect_ms = 7000, .low_speed_seconds = 120}, "");
  auto request = ChatMessage(service.Url(), "waiting");
  ASSERT_TRUE(channel.Post(&request));
  ASSERT_TRUE(service.Wait("300", 1));
  channel.Abort();
  ASSERT_TRUE(WaitIdle(channel));
  EXPECT_FALSE(request.Success);
  EXPECT_EQ(request.ErrorText, "Aborted");
  EXPECT_TRUE(test::WaitFor([&] { return service.Command("stalls") == std::vector<std::string>{"0 closed"}; }));

  auto later = ChatMessage(service.Url(), "later");
  ASSERT_TRUE(channel.Post(&later));
  ASSERT_TRUE(WaitIdle(channel));
  EXPECT_FALSE(later.Success);
  EXPECT_EQ(service.Count("300"), 1);
}

INSTANTIATE_TEST_SUITE_P(HeldReplies, HttpThreadAbort, testing::Values("stall", "trickle"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(HttpThread, GoesThroughTheProxy) {
  FakeRemoteProcess proxy;
  THttpThread channel;
  channel.Configure(kTimeouts, "127.0.0.1:" + std::to_string(proxy.port()));
  auto request = ChatMessage("http://remote.invalid/remote/NorviaDrive/cs.php", "via the proxy");
  ASSERT_TRUE(channel.Post(&request));
  ASSERT_TRUE(WaitIdle(channel));
  EXPECT_TRUE(request.Success) << request.ErrorText;
  EXPECT_EQ(proxy.Count("300"), 1);
}

}  // namespace
}  // namespace norvia
