#include "vek/GoogleAnalyticsImpl.h"
#include "vek/Partner.h"
#include "vek/Registry.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace vek {
namespace {

using Server = vek::testing::LoopbackHttpServer;
using Clock = std::chrono::steady_clock;

const char* const kTid = "UA-12345678-1";
const char* const kCid = "35009a79-1a05-49d7-b876-2b884d0f825b";
const std::string kBase = "aip=1&cid=35009a79-1a05-49d7-b876-2b884d0f825b&tid=UA-12345678-1&v=1";

// Waits (bounded) until no sending thread is left.
bool SendsDrain(std::chrono::seconds inLimit = std::chrono::seconds(20)) {
  const auto end = Clock::now() + inLimit;
  while (GoogleAnalyticsImpl::SendsInFlight() != 0) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Waits (bounded) until the server has seen the number of requests.
std::vector<Server::Request> WaitForRequests(const Server& inServer, size_t inCount) {
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (inServer.Requests().size() < inCount && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return inServer.Requests();
}

class GoogleAnalyticsTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(name);
  }
  void TearDown() override { EXPECT_TRUE(SendsDrain()); }

  std::string Endpoint() const { return mServer.Url(""); }
  GoogleAnalyticsImpl MakeClient() const { return GoogleAnalyticsImpl(MBString(kTid), MBString(kCid), MBString(Endpoint())); }

  vek::testing::ScopedMachineRoot mRoot;
  Server mServer;
};

TEST_F(GoogleAnalyticsTest, ANewClientHoldsTheFourParametersInKeyOrder) {
  GoogleAnalyticsImpl client = MakeClient();
  EXPECT_EQ(client.GetHitURL().GetUTF8(), Endpoint() + "/collect?" + kBase);
  EXPECT_TRUE(client.IsAllowed());
  client.SetDebug(true);
  EXPECT_EQ(client.GetHitURL().GetUTF8(), Endpoint() + "/debug/collect?" + kBase);
  client.SetDebug(false);
  client.SetApplication(MBString("Lumora Vistaro"), MBString("2.1 Beta 3"));
  client.SetApplicationId(MBString(""));  // an empty value is its key alone
  EXPECT_EQ(client.GetHitURL().GetUTF8(),
            Endpoint() + "/collect?aid&aip=1&an=Lumora%20Vistaro&av=2.1%20Beta%203&cid=" + kCid +
                "&tid=UA-12345678-1&v=1");
}

TEST_F(GoogleAnalyticsTest, SettersStoreTheirParameters) {
  GoogleAnalyticsImpl client = MakeClient();
  client.SetScreenView(MBString("Service"));
  client.SetScreenResolution(1920, 1080);
  client.SetViewportSize(-1, 0);
  client.SetUserLanguage(MBString("en-US"));
  client.SetCustomMetric(3, -42);
  client.SetEvent(MBString("cat"), MBString("act"), MBString("lab"), 7);  // keeps "cd" of the screen view
  const Variant& p = client.GetParameters();
  const struct {
    const char* mName;
    const char* mValue;
  } expected[] = {{"t", "event"},  {"cd", "Service"}, {"sr", "1920x1080"}, {"vp", "-1x0"}, {"ul", "en-US"},
                  {"cm3", "-42"},  {"ec", "cat"},     {"ea", "act"},       {"el", "lab"},  {"ev", "7"}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.mName);
    ASSERT_NE(p.Find(e.mName), nullptr);
    EXPECT_EQ(p.Find(e.mName)->AsString(), e.mValue);
  }
  client.SetTiming(MBString("load"), MBString("camera"), 1234);
  client.EndSession();
  EXPECT_EQ(p.Find("t")->AsString(), "timing");
  EXPECT_EQ(p.Find("utc")->AsString(), "load");
  EXPECT_EQ(p.Find("utv")->AsString(), "camera");
  EXPECT_EQ(p.Find("utt")->AsString(), "1234");
  EXPECT_EQ(p.Find("sc")->AsString(), "end");
  EXPECT_EQ(p.Find("ec")->AsString(), "cat");
}

TEST_F(GoogleAnalyticsTest, ResetKeepsOnlyTheClientsIdentity) {
  GoogleAnalyticsImpl client = MakeClient();
  client.SetScreenView(MBString("Service"));
  client.SetCustomDimension(4, MBString("zoom"));
  client.EndSession();
  client.Reset();
  EXPECT_EQ(client.GetParameters().GetCount(), 4);
  EXPECT_EQ(client.GetHitURL().GetUTF8(), Endpoint() + "/collect?" + kBase);
}

TEST_F(GoogleAnalyticsTest, ReservedCharactersArePercentEncoded) {
  const struct {
    const char* mText;
    const char* mEncoded;
  } cases[] = {
      {";", "%3b"},  {"/", "%2f"},  {"?", "%3f"},  {":", "%3a"},  {"@", "%40"},  {"=", "%3d"},
      {"&", "%26"},  {" ", "%20"},  {"\"", "%22"}, {"<", "%3c"},  {">", "%3e"},  {"#", "%23"},
      {"%", "%25"},  {"{", "%7b"},  {"}", "%7d"},  {"|", "%7c"},  {"\\", "%5c"}, {"^", "%5e"},
      {"~", "%7e"},  {"[", "%5b"},  {"]", "%5d"},  {"`", "%60"},  {"\r", "%0d"},
      {"\xC3\xA9", "%c3%a9"},  // é as its UTF-8 bytes
      {"A-z_0.9", "A-z_0.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mText);
    GoogleAnalyticsImpl client = MakeClient();
    client.SetUserLanguage(MBString(std::string("x") + c.mText + "y"));
    EXPECT_EQ(client.GetHitURL().GetUTF8(), Endpoint() + "/collect?" + kBase.substr(0, kBase.size() - 4) + "&ul=x" + c.mEncoded + "y&v=1");
  }
  // A value cannot add a parameter of its own.
  GoogleAnalyticsImpl client = MakeClient();
  client.SetCustomDimension(-1, MBString("a&v=2"));
  EXPECT_EQ(client.GetHitURL().GetUTF8(), Endpoint() + "/collect?" + kBase.substr(0, 5) + "&cd-1=a%26v%3d2&" + kBase.substr(6));
}

TEST_F(GoogleAnalyticsTest, CustomDimensionsLoseLineFeedsAndAreCut) {
  std::u16string text;
  for (int i = 0; i < 200; ++i) text += (i % 10 == 9) ? u'\n' : char16_t(u'a' + i % 26);
  std::u16string expected = text.substr(0, 150);
  for (char16_t& unit : expected) {
    if (unit == u'\n') unit = u' ';
  }
  const std::u16string face = u"\U0001F600";  // two UTF-16 units
  const struct {
    const char* mName;
    std::u16string mText;
    std::u16string mStored;
  } cases[] = {
      {"200 characters with line feeds", text, expected},
      {"exactly 150", std::u16string(150, u'x'), std::u16string(150, u'x')},
      {"a pair across the cut", std::u16string(149, u'x') + face + u"tail", std::u16string(149, u'x')},
      {"a pair before the cut", std::u16string(148, u'x') + face + u"tail", std::u16string(148, u'x') + face},
      {"carriage returns stay", u"a\r\nb", u"a\r b"},
      {"empty", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    GoogleAnalyticsImpl client = MakeClient();
    client.SetCustomDimension(4, MBString(c.mText));
    ASSERT_NE(client.GetParameters().Find("cd4"), nullptr);
    EXPECT_EQ(MBString(client.GetParameters().Find("cd4")->AsString()).GetWide(), c.mStored);
  }
}

TEST_F(GoogleAnalyticsTest, OnlyHttpEndpointsMakeHits) {
  const struct {
    const char* mEndpoint;
    const char* mUrlStart;  // empty: no hit URL at all
  } cases[] = {
      {"", ""},
      {"ftp://127.0.0.1", ""},
      {"127.0.0.1:8080", ""},
      {"http://", ""},
      {"http:///", ""},
      {"http://127.0.0.1/?x=1", ""},
      {"http://127.0.0.1/#top", ""},
      {"http://127.0.0.1 /", ""},
      {"http://127.0.0.1\r\nHost: elsewhere", ""},
      {"http://127.0.0.1:8080//", "http://127.0.0.1:8080/collect?"},
      {"HTTPS://collector.invalid", "HTTPS://collector.invalid/collect?"},
      {"http://127.0.0.1/prefix", "http://127.0.0.1/prefix/collect?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mEndpoint);
    GoogleAnalyticsImpl client(MBString(kTid), MBString(kCid), MBString(c.mEndpoint));
    const std::string start = c.mUrlStart;
    EXPECT_EQ(client.GetHitURL().GetUTF8(), start.empty() ? "" : start + kBase);
    if (start.empty()) {
      EXPECT_FALSE(client.SendNow());
      client.Send();
      EXPECT_EQ(GoogleAnalyticsImpl::SendsInFlight(), 0);
    }
  }
}

TEST_F(GoogleAnalyticsTest, SendNowReportsWhetherTheCollectorAnswered) {
  GoogleAnalyticsImpl client = MakeClient();
  const std::string target = "/collect?" + kBase;
  EXPECT_FALSE(client.SendNow());  // 404
  mServer.Answer(target, {200, "", ""});
  EXPECT_FALSE(client.SendNow());  // no body
  mServer.Answer(target, {200, "GIF89a", ""});
  EXPECT_TRUE(client.SendNow());
  const auto requests = mServer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.mMethod, "GET");
    EXPECT_EQ(request.mTarget, target);
  }
}

TEST_F(GoogleAnalyticsTest, SendHandsACopyOfTheHitToItsOwnThread) {
  GoogleAnalyticsImpl client = MakeClient();
  client.SetScreenView(MBString("Service"));
  const std::string first = client.GetHitURL().GetUTF8().substr(Endpoint().size());
  client.Send();
  client.SetScreenView(MBString("Changed"));  // later setters leave the hit sent alone
  client.EndSession();
  const std::string second = client.GetHitURL().GetUTF8().substr(Endpoint().size());
  client.Send();
  ASSERT_TRUE(SendsDrain());
  const auto requests = WaitForRequests(mServer, 2);
  ASSERT_EQ(requests.size(), 2u);
  std::vector<std::string> targets = {requests[0].mTarget, requests[1].mTarget};
  std::sort(targets.begin(), targets.end());
  std::vector<std::string> expected = {first, second};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(targets, expected);
  EXPECT_EQ(first, "/collect?aip=1&cd=Service&cid=" + std::string(kCid) + "&t=screenview&tid=UA-12345678-1&v=1");
}

TEST_F(GoogleAnalyticsTest, AnUnreachableCollectorNeitherBlocksNorCrashes) {
  uint16_t closedPort = 0;
  {
    Server gone;
    closedPort = gone.Port();
  }
  // A collector that takes the connection and never answers.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const uint16_t silentPort = ntohs(address.sin_port);

  GoogleAnalyticsImpl refused(MBString(kTid), MBString(kCid), MBString("http://127.0.0.1:" + std::to_string(closedPort)));
  EXPECT_FALSE(refused.SendNow());
  GoogleAnalyticsImpl hanging(MBString(kTid), MBString(kCid), MBString("http://127.0.0.1:" + std::to_string(silentPort)));
  const auto start = Clock::now();
  for (int i = 0; i < 3; ++i) {
    refused.Send();
    hanging.Send();
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));  // the caller never waits for the network
  EXPECT_GT(GoogleAnalyticsImpl::SendsInFlight(), 0);
  // Closing the silent collector ends the requests still waiting for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  close(silent);
  EXPECT_TRUE(SendsDrain());
}

TEST_F(GoogleAnalyticsTest, PartnerIndexFromTheNumberOrTheDevice) {
  const MBString key(kPartnerKey);
  const MBString usbKey = MBString("System\\CurrentControlSet\\Enum\\USB\\") + MBString(kPartnerUsbDevice);
  EXPECT_EQ(ReadPartnerIndex(), 0);
  const struct {
    Variant mValue;
    bool mDevice;
    int mIndex;
  } cases[] = {
      {Variant(0x10001), false, 1}, {Variant(0x10002), false, 2}, {Variant(0x10003), true, 3},
      {Variant(0x10004), false, 4}, {Variant(0x10005), false, 5}, {Variant(0x10006), false, 6},
      {Variant(0x10008), false, 8}, {Variant(0x10009), false, 9}, {Variant(0x10007), false, 0},
      {Variant(0x10007), true, 7},  {Variant(std::string("65538")), false, 2},
      {Variant(std::string("many")), true, 7}, {Variant(0), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mIndex);
    ASSERT_TRUE(RegistryWriteValue(1, key, MBString(kPartnerValue), c.mValue, false, 1));
    RegistryDeleteTree(1, usbKey, nullptr, 1);
    if (c.mDevice) {
      ASSERT_TRUE(RegistryWriteString(1, usbKey + "\\DeviceDesc", MBString("camera"), 1));
    }
    EXPECT_EQ(ReadPartnerIndex(), c.mIndex);
  }
}

}  // namespace
}  // namespace vek
