#include "unit_webcam_service/service/AnalyticsSettings.h"
#include "unit_webcam_service/service/AppAnalyticsImpl.h"
#include "unit_webcam_service/service/VistaroAnalyticsImpl.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedMachineRoot.h"
#include "vek/Partner.h"
#include "vek/Registry.h"
#include "vek/Screens.h"
#include "vek/Translation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace lumora;
using vek::MBString;
using vek::Variant;

namespace {

using Server = vek::testing::LoopbackHttpServer;
using Clock = std::chrono::steady_clock;

constexpr int kUser = 0;
constexpr int kMachine = 1;
constexpr int kView32 = 1;
const char* const kCid = "35009a79-1a05-49d7-b876-2b884d0f825b";

bool SendsDrain() {
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (vek::GoogleAnalyticsImpl::SendsInFlight() != 0) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

MBString Text(const char* inUtf8) { return MBString(inUtf8); }

class AnalyticsTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(name);
  }
  void TearDown() override { EXPECT_TRUE(SendsDrain()); }

  // The installation's record of a package and the settings that say where hits go.
  void Install(const char* inPackage, uint32_t inVersion, const char* inLabel) {
    const MBString key = MBString(kInstalledPackageKey) + inPackage;
    ASSERT_TRUE(vek::RegistryWriteString(kMachine, key + "\\Description", Text("Lumora Vistaro VR"), kView32));
    ASSERT_TRUE(vek::RegistryWriteValue(kMachine, key, Text("Version"), Variant(int(inVersion)), false, kView32));
    if (inLabel) {
      ASSERT_TRUE(vek::RegistryWriteString(kMachine, key + "\\Label", Text(inLabel), kView32));
    }
    ASSERT_TRUE(vek::RegistryWriteString(kMachine, Text(kAnalyticsTrackingIdPath), Text("UA-00000000-0"), kView32));
    ASSERT_TRUE(vek::RegistryWriteString(kMachine, Text(kAnalyticsEndpointPath), MBString(mServer.Url("")), kView32));
  }

  std::unique_ptr<AppAnalyticsImpl> MakeClient(const char* inClientId = kCid) {
    return std::make_unique<AppAnalyticsImpl>(Text("UA-00000000-0"), MBString(mServer.Url("")), Text("LumoraVistaro"),
                                              Text(inClientId), Text("App"), Text("1.0"), 0);
  }

  vek::testing::ScopedMachineRoot mRoot;
  Server mServer;
};

TEST(AnalyticsTextTest, PackageVersions) {
  const struct {
    uint32_t mNumber;
    const char* mLabel;
    const char* mText;
  } cases[] = {
      {10005, "", "1.0.5"},     {20100, "b3", "2.1 Beta 3"}, {10000, "", "1.0"},  {123456, "", "12.34.56"},
      {20100, "b", "2.1"},      {20100, "rc1", "2.1"},       {20100, "B3", "2.1"}, {10203, "b12x", "1.2.3 Beta 12x"},
      {0, "", "0.0"},           {4294967295u, "", "429496.72.95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mNumber);
    EXPECT_EQ(FormatPackageVersion(c.mNumber, Text(c.mLabel)).GetUTF8(), c.mText);
  }
}

TEST(AnalyticsTextTest, DimensionTexts) {
  const struct {
    const char* mPath;
    const char* mSource;
    const char* mApplication;
  } paths[] = {
      {"capture://USB Camera", "USB Camera", "USB Camera"},
      {"/home/u/Videos/a.mp4", "File (.mp4)", "a"},
      {"C:\\Movies\\Holiday.Clip.MOV", "File (.MOV)", "Holiday.Clip"},
      {"RealSense", "", "RealSense"},
      {"gen://transparent", "transparent", "transparent"},
      {"C:\\Program Files\\Meeting\\Teams.exe", "File (.exe)", "Teams"},
      {"/usr/bin/zoom", "", "zoom"},
      {"", "", ""},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.mPath);
    EXPECT_EQ(VistaroAnalyticsImpl::SourceText(Text(p.mPath)).GetUTF8(), p.mSource);
  }
  EXPECT_EQ(VistaroAnalyticsImpl::ClientApplicationText(Text("C:\\Program Files\\Meeting\\Teams.exe")).GetUTF8(), "Teams");
  EXPECT_EQ(VistaroAnalyticsImpl::ClientApplicationText(Text("/usr/bin/zoom")).GetUTF8(), "zoom");
  EXPECT_EQ(VistaroAnalyticsImpl::ClientApplicationText(Text("/opt/app/web.browser")).GetUTF8(), "web");

  const char* const folder = "C:\\Program Files\\Lumora\\Backgrounds";
  const struct {
    const char* mBackground;
    const char* mFolder;
    const char* mText;
  } backgrounds[] = {
      {"None", folder, "None"},
      {"tRaNsPaReNt", folder, "tRaNsPaReNt"},
      {"gen://blue", folder, "blue"},
      {"c:\\program files\\lumora\\backgrounds\\Beach.Day.jpg", folder, "Beach.Day"},
      {"D:\\Pictures\\Beach.jpg", folder, "Custom"},
      {"C:\\Program Files\\Lumora\\Backgrounds\\Beach.jpg", "", "Custom"},
      {"Nonesuch", folder, "Custom"},
  };
  for (const auto& b : backgrounds) {
    SCOPED_TRACE(b.mBackground);
    EXPECT_EQ(VistaroAnalyticsImpl::BackgroundText(Text(b.mBackground), Text(b.mFolder)).GetUTF8(), b.mText);
  }
  EXPECT_EQ(VistaroAnalyticsImpl::SmartBlurRadiusText(-1).GetUTF8(), "None");
  EXPECT_EQ(VistaroAnalyticsImpl::SmartBlurRadiusText(0).GetUTF8(), "0");
  EXPECT_EQ(VistaroAnalyticsImpl::SmartBlurRadiusText(12).GetUTF8(), "12");

  const char* const names[] = {"Unknown", "Norvalis", "Pelmo", "ZORIVUZE", "ZODEVEVO", "DIVODEREV",
                               "VAVODOZEV", "Obrin", "Urvo", "Jusk"};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(PartnerName(i).GetUTF8(), names[i]);
  EXPECT_EQ(PartnerName(10).GetUTF8(), "Other");
  EXPECT_EQ(PartnerName(-1).GetUTF8(), "Other");
}

TEST_F(AnalyticsTest, TheUsersSettingGatesEverything) {
  const MBString key = MBString(kAnalyticsKey) + "LumoraVistaro";
  const struct {
    const char* mName;
    Variant mUser;
    Variant mMachine;
    bool mAllowed;
  } cases[] = {
      {"no value", Variant(), Variant(), true},
      {"user 0", Variant(0), Variant(), false},
      {"user 0 over machine 1", Variant(0), Variant(1), false},
      {"machine 0 under user 1", Variant(1), Variant(0), false},
      {"both 1", Variant(1), Variant(1), true},
      {"machine 0", Variant(), Variant(0), false},
      {"user text false", Variant(std::string("FALSE")), Variant(), false},
      {"user text true", Variant(std::string("true")), Variant(), true},
      {"user text 2", Variant(std::string("2")), Variant(), true},
      {"user text no", Variant(std::string("no")), Variant(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    vek::RegistryDeleteTree(kUser, Text("Software\\Vek\\Analytics"), nullptr, kView32);
    vek::RegistryDeleteTree(kMachine, Text("Software\\Vek\\Analytics"), nullptr, kView32);
    if (c.mUser.GetType() != Variant::kUndefined) {
      ASSERT_TRUE(vek::RegistryWriteValue(kUser, key, Text("Allowed"), c.mUser, false, kView32));
    }
    if (c.mMachine.GetType() != Variant::kUndefined) {
      ASSERT_TRUE(vek::RegistryWriteValue(kMachine, key, Text("Allowed"), c.mMachine, false, kView32));
    }

    auto client = std::make_unique<AppAnalyticsImpl>(Text("UA-00000000-0"), MBString(mServer.Url("")),
                                                     Text("LumoraVistaro"), MBString(), MBString(), MBString(), 13);
    EXPECT_EQ(client->IsAllowed(), c.mAllowed);
    EXPECT_EQ(client->GetClient() != nullptr, c.mAllowed);
    // Without permission not even the client id is stored.
    EXPECT_EQ(vek::RegistryGetString(kUser, Text(kAnalyticsClientIdPath), false, kView32).empty(), !c.mAllowed);
    VistaroAnalyticsImpl analytics(std::move(client));
    analytics.SetScreenView(Text("Service"));
    analytics.SetSource(Text("capture://USB Camera"));
    EXPECT_EQ(analytics.GetHitURL().IsEmpty(), !c.mAllowed);
    if (!c.mAllowed) {
      EXPECT_FALSE(analytics.IsAllowed());
      EXPECT_FALSE(analytics.SendNow());
      analytics.Send();
      analytics.EndSession();
      analytics.Send();
      EXPECT_EQ(vek::GoogleAnalyticsImpl::SendsInFlight(), 0);
    }
  }
  ASSERT_TRUE(SendsDrain());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(mServer.Requests().empty());
}

TEST_F(AnalyticsTest, AMissingClientIdIsMadeOnceAndReadBack) {
  ASSERT_TRUE(vek::RegistryWriteString(kUser, Text(kAnalyticsClientIdPath), MBString(), kView32));  // empty
  auto first = MakeClient("");
  const std::string id = first->GetClient()->GetParameters()["cid"].AsString();
  EXPECT_TRUE(MBString(id).RegexFullMatch(Text("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << id;
  EXPECT_EQ(vek::RegistryGetString(kUser, Text(kAnalyticsClientIdPath), false, kView32), id);
  auto second = MakeClient("");
  EXPECT_EQ(second->GetClient()->GetParameters()["cid"].AsString(), id);
  // A given id is used as it is and stored nowhere.
  auto given = MakeClient(kCid);
  EXPECT_EQ(given->GetClient()->GetParameters()["cid"].AsString(), kCid);
  EXPECT_EQ(vek::RegistryGetString(kUser, Text(kAnalyticsClientIdPath), false, kView32), id);
}

TEST_F(AnalyticsTest, TheServiceHitReachesTheCollector) {
  Install("LumoraVistaroVR", 20100, "b3");
  ASSERT_TRUE(vek::RegistryWriteString(kUser, Text(kAnalyticsClientIdPath), Text(kCid), kView32));
  ASSERT_TRUE(vek::RegistryWriteValue(kMachine, Text(vek::kPartnerKey), Text(vek::kPartnerValue), Variant(0x10002),
                                      false, kView32));
  ASSERT_TRUE(vek::RegistryWriteString(kMachine, Text(kBackgroundPathPath), Text("C:\\Lumora\\Backgrounds"), kView32));
  std::unique_ptr<VistaroAnalyticsImpl> analytics(CreateVistaroAnalytics());
  ASSERT_NE(analytics, nullptr);
  analytics->SetScreenView(Text("Service"));
  // One pass of the processing object's report and the first client.
  const auto report = [&](int inQuality) {
    analytics->SetSource(Text("capture://USB Camera"));
    analytics->SetBackground(Text("None"));
    analytics->SetEffect(Text("None"));
    analytics->SetFrameRate(29.97);
    analytics->SetAlgorithm(2);
    analytics->SetQuality(inQuality);
    analytics->SetResolution(1280, 720);
    analytics->SetEdgeSmoothing(3);
    analytics->SetSmartBlurRadius(-1);
    analytics->SetClientApplication(Text("/usr/bin/zoom"));
    return analytics->GetHitURL();
  };
  const MBString first = report(1);

  int width = 0;
  int height = 0;
  vek::GetMainScreenSize(width, height);
  const std::string screen = width > 0 && height > 0 ? "sr=" + std::to_string(width) + "x" + std::to_string(height) + "&" : "";
  const std::string target =
      "/collect?aip=1&an=Lumora%20Vistaro%20VR&av=2.1%20Beta%203&cd=Service&cd1=USB%20Camera&cd11=3&cd12=None"
      "&cd13=Pelmo&cd2=None&cd3=None&cd4=zoom&cd5=29.97&cd6=2&cd7=1&cd8=1280x720&cid=" +
      std::string(kCid) + "&" + screen + "t=screenview&tid=UA-00000000-0&ul=" +
      MBString(vek::SelectUILanguage().GetText()).GetUTF8() + "&v=1";
  EXPECT_EQ(first.GetUTF8(), mServer.Url(target));

  // The same state twice is the same hit, so the control thread sends it once; a change is a new one.
  EXPECT_EQ(report(1), first);
  EXPECT_NE(report(2), first);

  mServer.Answer(target, {200, "GIF89a", ""});
  report(1);
  EXPECT_TRUE(analytics->SendNow());
  analytics->Send();
  ASSERT_TRUE(SendsDrain());
  const auto requests = mServer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].mTarget, target);
  EXPECT_EQ(requests[1].mTarget, target);

  // One of the product's own backgrounds is named; any other file is "Custom".
  analytics->SetBackground(Text("c:\\lumora\\backgrounds\\Beach.jpg"));
  EXPECT_NE(analytics->GetHitURL().Find(Text("&cd2=Beach&")), -1);
  analytics->SetBackground(Text("/home/u/Pictures/Beach.jpg"));
  EXPECT_NE(analytics->GetHitURL().Find(Text("&cd2=Custom&")), -1);
}

TEST_F(AnalyticsTest, WithoutBothSettingsNothingIsSentAnywhere) {
  // A default installation has neither; an endpoint without a tracking id is not enough either.
  for (const bool endpoint : {false, true}) {
    SCOPED_TRACE(endpoint);
    if (endpoint) {
      ASSERT_TRUE(vek::RegistryWriteString(kMachine, Text(kAnalyticsEndpointPath), MBString(mServer.Url("")), kView32));
    }
    std::unique_ptr<VistaroAnalyticsImpl> analytics(CreateVistaroAnalytics());
    ASSERT_NE(analytics, nullptr);
    EXPECT_TRUE(analytics->IsAllowed());
    analytics->SetScreenView(Text("Service"));
    EXPECT_TRUE(analytics->GetHitURL().IsEmpty());
    EXPECT_FALSE(analytics->SendNow());
    analytics->Send();
    EXPECT_EQ(vek::GoogleAnalyticsImpl::SendsInFlight(), 0);
  }
  EXPECT_TRUE(mServer.Requests().empty());
}

TEST_F(AnalyticsTest, NoPackageLeavesNameAndVersionEmpty) {
  ASSERT_TRUE(vek::RegistryWriteString(kMachine, Text(kAnalyticsEndpointPath), MBString(mServer.Url("")), kView32));
  ASSERT_TRUE(vek::RegistryWriteString(kMachine, Text(kAnalyticsTrackingIdPath), Text("UA-00000000-0"), kView32));
  std::unique_ptr<VistaroAnalyticsImpl> analytics(CreateVistaroAnalytics());
  ASSERT_NE(analytics, nullptr);
  const auto& parameters = analytics->GetClient()->GetClient()->GetParameters();
  EXPECT_EQ(parameters["an"].AsString(), "");
  EXPECT_EQ(parameters["av"].AsString(), "");
  EXPECT_EQ(parameters["cd13"].AsString(), "Unknown");
  EXPECT_NE(analytics->GetHitURL().Find(Text("?aip=1&an&av&cd13=Unknown&cid=")), -1);
}

TEST_F(AnalyticsTest, TheSessionMayEndOnAnotherThread) {
  Install("LumoraVistaro", 10005, nullptr);
  std::unique_ptr<VistaroAnalyticsImpl> analytics(CreateVistaroAnalytics());
  ASSERT_NE(analytics, nullptr);
  EXPECT_NE(analytics->GetHitURL().Find(Text("&av=1.0.5&")), -1);
  std::thread watcher([&] {
    for (int i = 0; i < 200; ++i) {
      analytics->EndSession();
      analytics->SetCustomMetric(1, i);
    }
  });
  for (int i = 0; i < 200; ++i) {
    analytics->SetQuality(i);
    analytics->GetHitURL();
  }
  watcher.join();
  EXPECT_NE(analytics->GetHitURL().Find(Text("&sc=end&")), -1);
}

}  // namespace
