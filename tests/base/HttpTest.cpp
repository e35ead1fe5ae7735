#include "vek/Http.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vek {
namespace {

using Server = vek::testing::LoopbackHttpServer;

class HttpTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(name);
  }

  vek::testing::ScopedMachineRoot mRoot;
  Server mServer;
};

TEST_F(HttpTest, GetReturnsTheBodyAndSendsTheUserAgent) {
  mServer.Answer("/stats?id=7&x=%20", {200, "counted", ""});
  std::string body;
  int status = 0;
  ASSERT_TRUE(HttpGet(MBString(mServer.Url("/stats?id=7&x=%20")), body, &status));
  EXPECT_EQ(body, "counted");
  EXPECT_EQ(status, 200);
  const auto requests = mServer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].mMethod, "GET");
  EXPECT_EQ(requests[0].mTarget, "/stats?id=7&x=%20");
  EXPECT_EQ(requests[0].mHeaders.at("user-agent"), "Lumora/1.0 (Windows NT 10.0)");
  EXPECT_EQ(GetUserAgent(), MBString("Lumora/1.0 (Windows NT 10.0)"));
}

TEST_F(HttpTest, OnlyASuccessStatusCounts) {
  mServer.Answer("/broken", {500, "server trouble", ""});
  mServer.Answer("/empty", {200, "", ""});
  mServer.Answer("/old", {302, "", "Location: /new\r\n"});
  mServer.Answer("/new", {200, "moved here", ""});
  const struct {
    const char* mPath;
    bool mGet;
    int mStatus;
    const char* mBody;
    bool mProbe;
  } cases[] = {
      {"/missing", false, 404, "no such page", false},
      {"/broken", false, 500, "server trouble", false},
      {"/empty", false, 200, "", true},
      {"/old", true, 200, "moved here", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mPath);
    std::string body = "stale";
    int status = 0;
    EXPECT_EQ(HttpGet(MBString(mServer.Url(c.mPath)), body, &status), c.mGet);
    EXPECT_EQ(status, c.mStatus);
    EXPECT_EQ(body, c.mBody);  // an error page stays available
    bool reached = false;
    EXPECT_EQ(HttpProbe(MBString(mServer.Url(c.mPath)), &reached), c.mProbe);
    EXPECT_TRUE(reached);
  }
}

TEST_F(HttpTest, ProbeLeavesTheQueryOut) {
  mServer.Answer("/alive", {200, "yes", ""});
  bool reached = false;
  EXPECT_TRUE(HttpProbe(MBString(mServer.Url("/alive?user=me")), &reached));
  EXPECT_TRUE(reached);
  ASSERT_EQ(mServer.Requests().size(), 1u);
  EXPECT_EQ(mServer.Requests()[0].mTarget, "/alive");
}

TEST_F(HttpTest, LargeBodiesArriveWhole) {
  std::string large(300000, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = char('a' + i % 26);
  mServer.Answer("/large", {200, large, ""});
  std::string body;
  ASSERT_TRUE(HttpGet(MBString(mServer.Url("/large")), body));
  EXPECT_EQ(body, large);
  // A limit takes a body of that size and refuses one byte more, keeping nothing of it.
  int status = -1;
  ASSERT_TRUE(HttpGet(MBString(mServer.Url("/large")), body, &status, large.size()));
  EXPECT_EQ(body, large);
  EXPECT_EQ(status, 200);
  EXPECT_FALSE(HttpGet(MBString(mServer.Url("/large")), body, &status, large.size() - 1));
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(status, 0);
}

TEST_F(HttpTest, HttpsSpeaksTlsOnTheAddressPort) {
  const std::string url = "https://127.0.0.1:" + std::to_string(mServer.Port()) + "/secret?key=1";
  std::string body;
  EXPECT_FALSE(HttpGet(MBString(url), body));
  EXPECT_TRUE(body.empty());
  const auto requests = mServer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].mTls);  // never the request in the clear
  EXPECT_TRUE(requests[0].mTarget.empty());
}

TEST_F(HttpTest, NoResponseIsAFailure) {
  uint16_t closedPort = 0;
  {
    Server gone;
    closedPort = gone.Port();
  }
  const MBString url("http://127.0.0.1:" + std::to_string(closedPort) + "/x");
  std::string body = "stale";
  int status = -1;
  EXPECT_FALSE(HttpGet(url, body, &status));
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(status, 0);
  bool reached = true;
  EXPECT_FALSE(HttpProbe(url, &reached));
  EXPECT_FALSE(reached);
  EXPECT_FALSE(HttpGet(MBString("not an address"), body));
  EXPECT_FALSE(HttpProbe(MBString("ftp://127.0.0.1/"), nullptr));
}

// Reachability asks the server's root alone: a locator's path, query and credentials stay on the
// machine, and https is asked over TLS on the locator's port.
TEST_F(HttpTest, ReachabilityAsksOnlyTheServersRoot) {
  struct Case {
    const char* name;
    int rootStatus;  // 0: the root is not served (404)
    bool reachable;
  };
  const Case cases[] = {{"root answers", 200, true}, {"root refuses", 403, true}, {"root missing", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Server server;
    if (c.rootStatus != 0) server.Answer("/", {c.rootStatus, "x", ""});
    const std::string url = "http://user:pass@127.0.0.1:" + std::to_string(server.Port()) + "/movie.avi?token=t";
    bool responded = false;
    EXPECT_EQ(c.reachable, CheckUrlReachable(MBString(url), &responded));
    EXPECT_TRUE(responded);
    const auto requests = server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("/", requests[0].mTarget);
    EXPECT_EQ(0u, requests[0].mHeaders.count("authorization"));
  }
  CheckUrlReachable(MBString("https://127.0.0.1:" + std::to_string(mServer.Port()) + "/secret?key=1"), nullptr);
  ASSERT_EQ(1u, mServer.Requests().size());
  EXPECT_TRUE(mServer.Requests()[0].mTls);

  uint16_t closedPort = 0;
  {
    Server gone;
    closedPort = gone.Port();
  }
  bool responded = true;
  EXPECT_FALSE(CheckUrlReachable(MBString("http://127.0.0.1:" + std::to_string(closedPort) + "/x"), &responded));
  EXPECT_FALSE(responded);
  responded = true;
  EXPECT_FALSE(CheckUrlReachable(MBString("rtsp://127.0.0.1:554/stream"), &responded));
  EXPECT_FALSE(responded);
}

}  // namespace
}  // namespace vek
