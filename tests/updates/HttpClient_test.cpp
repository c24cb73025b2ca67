#include "platform/HttpClient.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/TurkishLocale.h"
#include "tests/updates/UpdateServers.h"

namespace {

using norvia::ParseProxyServer;
using norvia::ProxyFromEnvironment;

// Header names match in ASCII, whatever the user's locale.
TEST(HttpClient, HeaderNamesMatchInAsciiWhateverTheLocale) {
  norvia::HttpReply reply;
  reply.headers = {{"CDS_MAXID", "42"}, {"Content-Type", "text/html"}};
  std::string upper_sent, other;
  {
    norvia::test::TurkishLocale turkish;
    if (!turkish.Available()) GTEST_SKIP() << turkish.Reason();
    upper_sent = reply.Header("cds_maxid");
    other = reply.Header("CONTENT-TYPE");
  }
  EXPECT_EQ(upper_sent, "42");
  EXPECT_EQ(other, "text/html");
  EXPECT_EQ(reply.Header("cds_max"), "");
}

TEST(HttpClient, ProxyServerHostPortRule) {
  struct Case {
    const char* text;
    const char* proxy;
  } cases[] = {
      {"proxy.lan:3128", "proxy.lan:3128"},
      {"ab:80", "ab:80"},
      {"a:80", ""},  // ":" before the third character
      {"proxy.lan", ""},
      {"proxy.lan:0", ""},
      {"proxy.lan:http", ""},
      {"http=a.lan:80;https=b.lan:81", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseProxyServer(c.text), c.proxy) << c.text;
}

TEST(HttpClient, ProxyOfTheEnvironmentByScheme) {
  ::setenv("http_proxy", "http://plain.lan:3128/", 1);
  ::setenv("https_proxy", "secure.lan:8443", 1);
  EXPECT_EQ(ProxyFromEnvironment("http://updates.example.com/a.xml"), "plain.lan:3128");
  EXPECT_EQ(ProxyFromEnvironment("https://updates.example.com/a.xml"), "secure.lan:8443");
  ::unsetenv("https_proxy");
  EXPECT_EQ(ProxyFromEnvironment("https://updates.example.com/a.xml"), "");
  ::unsetenv("http_proxy");
}

// The fault server answers proxy requests too (it reads the path of an
// absolute request line), so it can stand in for the user's proxy.
TEST(HttpClient, RequestsGoThroughTheGivenProxyOnly) {
  norvia::test::TempDir root;
  norvia::test::WriteFile(root / "files/a.txt", "through the proxy");
  norvia::test::FaultServer server(root.path());
  std::string proxy = server.Url("", "").substr(7);  // "127.0.0.1:port//"
  proxy = proxy.substr(0, proxy.find('/'));

  norvia::HttpClient client;
  norvia::HttpTimeouts timeouts;
  timeouts.connect_ms = 5000;
  client.SetTimeouts(timeouts);
  client.SetProxy(proxy);
  std::string body, error;
  ASSERT_TRUE(client.GetText("http://updates.invalid/ok/files/a.txt", 1000, &body, &error)) << error;
  EXPECT_EQ(body, "through the proxy");

  client.SetProxy("");
  ::setenv("http_proxy", proxy.c_str(), 1);  // ignored: the proxy is always set explicitly
  EXPECT_FALSE(client.GetText("http://updates.invalid/ok/files/a.txt", 1000, &body, &error));
  ::unsetenv("http_proxy");
}

TEST(HttpClient, HttpsRefusesACertificateNobodyVouchesFor) {
  norvia::test::TempDir root;
  norvia::test::WriteFile(root / "files/a.txt", "secret");
  std::string output;
  ASSERT_EQ(norvia::test::RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                      "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                      "-keyout", (root / "key.pem").string(), "-out",
                                      (root / "cert.pem").string()},
                                     &output),
            0);
  norvia::test::FaultServer server(root.path(), root / "cert.pem", root / "key.pem");
  norvia::HttpClient client;
  std::string body, error;
  EXPECT_FALSE(client.GetText(server.Url("ok", "files/a.txt"), 1000, &body, &error));
  EXPECT_NE(error.find("certificate"), std::string::npos) << error;
  EXPECT_EQ(body, "");
}

// A cancel while a file arrives from a fast server takes effect at the next
// block: libcurl asks its progress callback only between batches of reads,
// which on loopback can be most of the file. What was written stays.
TEST(HttpClient, CancelEndsADownloadAtTheNextBlock) {
  const std::string content = norvia::test::RandomBytes(8 << 20, 7);
  norvia::test::TempDir root;
  norvia::test::WriteFile(root / "big.bin", content);
  norvia::test::NginxServer nginx(root.path());
  norvia::HttpClient client;
  std::int64_t at_cancel = -1;
  client.SetWorkHandlers({nullptr,
                          [&](std::int64_t count) {
                            if (at_cancel < 0 && count > 0) {
                              at_cancel = count;
                              client.Cancel();
                            }
                          },
                          nullptr});
  const int fd = ::open((root / "part.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::string error;
  EXPECT_FALSE(client.GetToFile(nginx.Url("big.bin"), fd, static_cast<std::int64_t>(content.size()), &error));
  ::close(fd);
  EXPECT_EQ(error, "Aborted");
  ASSERT_GT(at_cancel, 0);
  const std::string kept = norvia::test::ReadFile(root / "part.bin");
  EXPECT_EQ(static_cast<std::int64_t>(kept.size()), at_cancel) << "blocks written after the cancel";
  EXPECT_TRUE(kept == content.substr(0, kept.size())) << "the part kept is not the file's beginning";
}

}  // namespace
