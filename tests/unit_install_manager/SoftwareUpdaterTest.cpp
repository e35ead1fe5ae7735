// The software updater against a local server: the schedule, descriptors and their acceptance with
// remembered answers in virtual time, the order of the walk, the message box and what reaches the
// browser, and the program's outcomes through the headless dialogs' transcript.
#include "unit_install_manager/updater/SoftwareUpdater.h"
#include "unit_install_manager/updater/UpdaterConstants.h"

#include "platform/sync/Mutexes.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedHeadlessUi.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/UntrustedTlsServer.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/XliffFixture.h"
#include "vek/CUPDialog.h"
#include "vek/MessageBoxParams.h"
#include "vek/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vek {
namespace {

using testing::LoopbackHttpServer;
using testing::ScopedHeadlessUi;

constexpr int kUser = 0;
constexpr int kMachine = 1;
constexpr int kView32 = 1;
constexpr int64_t kStart = 1700000000;

// A descriptor of the given importance and buttons ("text", "url", "timeout" as value text).
std::string Descriptor(int inImportance, const std::string& inButtons, const std::string& inMore = "") {
  return "{ \"importance\" = " + std::to_string(inImportance) + ", \"buttons\" = [ " + inButtons + " ]" + inMore +
         " }";
}
const std::string kLater = "{ \"text\" = \"Later\", \"timeout\" = 24 }";

class SoftwareUpdaterTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(name);
  }

  void Install(const std::string& inList, const std::string& inName, const std::string& inUrl,
               const std::string& inVersion = "1", const std::string& inLabel = "gm") {
    const std::string key = "Software\\Vek\\Installed\\" + inList + "\\" + inName + "\\";
    const std::pair<const char*, std::string> values[] = {
        {"Description", "The " + inName}, {"UpdateURL", inUrl}, {"Version", inVersion}, {"Label", inLabel}};
    for (const auto& [value, text] : values)
      ASSERT_TRUE(RegistryWriteString(kMachine, MBString(key + value), MBString(text), kView32));
  }
  // An item whose descriptors the server answers below "/<name>".
  void Serve(const std::string& inList, const std::string& inName, const std::string& inDescriptor,
             const std::string& inVersion = "1") {
    Install(inList, inName, mServer.Url("/" + inName), inVersion);
    if (!inDescriptor.empty()) mServer.Answer("/" + inName + ".bin", {200, inDescriptor, ""});
  }

  SoftwareUpdater Updater() {
    return SoftwareUpdater([this] { return mNow; },
                           [this](const MBString& inAddress) {
                             mOpened.push_back(inAddress.GetUTF8());
                             return mOpenerWorks;
                           });
  }
  int Run(const std::string& inOptions) {
    SoftwareUpdater updater = Updater();
    return RunSoftwareUpdater(MBString("VekSoftwareUpdater " + inOptions), updater);
  }

  static std::string Stored(const std::string& inName) {
    return RegistryGetString(kUser, MBString(std::string(updater::kUpdatesKey) + "\\" + inName), false, kView32);
  }
  // Answers shown without a check are remembered under no item's name.
  static std::string Unnamed() {
    return RegistryRead(kUser, MBString(updater::kUpdatesKey), MBString(""), kView32).AsString();
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const auto& request : mServer.Requests()) targets.push_back(request.mTarget);
    return targets;
  }
  // The boxes' texts in the order they opened.
  static std::vector<std::string> Boxes(const ScopedHeadlessUi& inUi) {
    std::vector<std::string> opened;
    for (const auto& line : inUi.Lines("open")) {
      if (line.find("\"kind\":\"msgbox\"") != std::string::npos) opened.push_back(line);
    }
    return opened;
  }
  static bool Has(const std::string& inLine, const std::string& inPart) {
    return inLine.find(inPart) != std::string::npos;
  }

  testing::ScopedMachineRoot mRoot;
  LoopbackHttpServer mServer;
  int64_t mNow = kStart;
  std::vector<std::string> mOpened;
  bool mOpenerWorks = true;
};

// days x 86400 + 3600 from now, the far future for 0, the past for a negative interval.
TEST_F(SoftwareUpdaterTest, ScheduleValues) {
  const SoftwareUpdater updater = Updater();
  EXPECT_TRUE(updater.IsCheckDue());  // nothing written yet
  const struct {
    int mDays;
    const char* mWait;
  } cases[] = {{7, "1700608400"}, {1, "1700090000"}, {0, "32535183599"}, {-1, "1699917200"}};
  for (const auto& c : cases) {
    updater.WriteNextCheckTime(c.mDays);
    EXPECT_EQ(Stored("wait"), c.mWait) << c.mDays;
  }
  const struct {
    const char* mWait;
    bool mDue;
  } due[] = {{"", true}, {"1700000000", true}, {"1699999999", true}, {"1700000001", false}, {"32535183599", false}};
  for (const auto& c : due) {
    ASSERT_TRUE(RegistryWriteString(kUser, MBString(std::string(updater::kUpdatesKey) + "\\wait"),
                                    MBString(c.mWait), kView32));
    EXPECT_EQ(updater.IsCheckDue(), c.mDue) << c.mWait;
  }
}

TEST_F(SoftwareUpdaterTest, TheProgramFollowsTheSchedule) {
  Serve("Package", "alpha", Descriptor(0, ""));  // no buttons: never shown
  ScopedHeadlessUi ui;
  // Nothing written and no interval: a silent check, then a week and an hour.
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(Targets().size(), 1u);
  EXPECT_EQ(Stored("wait"), "1700608400");
  // Not due yet.
  mNow += 86400;
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(Targets().size(), 1u);
  // "-now" checks whatever the schedule and moves it on.
  EXPECT_EQ(Run("-now"), 0);
  EXPECT_EQ(Targets().size(), 2u);
  EXPECT_EQ(Stored("wait"), "1700694800");
  // An interval of 0: pushed to the far future, no check.
  ASSERT_TRUE(RegistryWriteValue(kMachine, MBString("Software\\Vek"), MBString("SoftwareUpdateInterval"), Variant(0),
                                 false, kView32));
  mNow += 30 * 86400;
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(Targets().size(), 2u);
  EXPECT_EQ(Stored("wait"), "32535183599");
  // A negative interval leaves the next check in the past: every start checks.
  ASSERT_TRUE(RegistryWriteValue(kMachine, MBString("Software\\Vek"), MBString("SoftwareUpdateInterval"),
                                 Variant(-1), false, kView32));
  EXPECT_EQ(Run("-now"), 0);
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(Targets().size(), 5u);
  EXPECT_TRUE(Boxes(ui).empty());  // silent runs show nothing
}

TEST_F(SoftwareUpdaterTest, FreshForgetsAnswersAndScheduleAndASecondInstanceDoesNothing) {
  Serve("Package", "alpha", Descriptor(0, ""));
  ASSERT_TRUE(RegistryWriteString(kUser, MBString(std::string(updater::kUpdatesKey) + "\\alpha.1"),
                                  MBString("[ 5, \"32535183599\" ]"), kView32));
  SoftwareUpdater updater = Updater();
  updater.WriteNextCheckTime(0);
  {
    platform::sync::Handle held;
    bool existed = true;
    ASSERT_EQ(platform::sync::CreateMutex(held, true, "VekSoftwareUpdater", &existed), 0u);
    ASSERT_FALSE(existed);
    EXPECT_EQ(Run("-fresh -verbose"), 0);
    EXPECT_TRUE(Targets().empty());
    EXPECT_EQ(Stored("alpha.1"), "[ 5, \"32535183599\" ]");
  }
  EXPECT_EQ(Run("-fresh"), 0);
  EXPECT_EQ(Targets().size(), 1u);
  EXPECT_EQ(Stored("alpha.1"), "");
  EXPECT_EQ(Stored("wait"), "1700608400");
}

TEST_F(SoftwareUpdaterTest, FetchingDescriptors) {
  // 1 MiB is taken, a byte more is not.
  const std::string limit = "\"" + std::string(1024 * 1024 - 2, 'x') + "\"";
  const std::string large = "\"" + std::string(1024 * 1024 - 1, 'x') + "\"";
  const struct {
    const char* mPath;
    LoopbackHttpServer::Response mResponse;
    int mResult;
    Variant::Type mType;
  } cases[] = {
      {"/map.bin", {200, Descriptor(1, kLater), ""}, SoftwareUpdater::kFetched, Variant::kStringMap},
      {"/text.bin", {200, "\"just text\"", ""}, SoftwareUpdater::kFetched, Variant::kString},
      {"/broken.bin", {200, "{ \"importance\" = ", ""}, SoftwareUpdater::kUnreadable, Variant::kInvalid},
      {"/invalid.bin", {200, "!", ""}, SoftwareUpdater::kUnreadable, Variant::kInvalid},
      {"/include.bin", {200, "#include \"/etc/hostname\"\n", ""}, SoftwareUpdater::kUnreadable, Variant::kInvalid},
      {"/large.bin", {200, large, ""}, SoftwareUpdater::kNotFetched, Variant::kUndefined},
      {"/limit.bin", {200, limit, ""}, SoftwareUpdater::kFetched, Variant::kString},
      {"/empty.bin", {200, "", ""}, SoftwareUpdater::kNotFetched, Variant::kUndefined},
      {"/error.bin", {500, Descriptor(1, kLater), ""}, SoftwareUpdater::kNotFetched, Variant::kUndefined},
      {"/missing.bin", {404, "no such page", ""}, SoftwareUpdater::kNotFetched, Variant::kUndefined},
  };
  const SoftwareUpdater updater = Updater();
  for (const auto& c : cases) {
    mServer.Answer(c.mPath, c.mResponse);
    Variant descriptor;
    EXPECT_EQ(updater.FetchDescriptor(MBString(mServer.Url(c.mPath)), descriptor), c.mResult) << c.mPath;
    if (c.mResult == SoftwareUpdater::kFetched) {
      EXPECT_EQ(descriptor.GetType(), c.mType) << c.mPath;
    }
  }
  // An https address is TLS on the address's own port, and a certificate nobody vouches for
  // counts as no answer.
  testing::UntrustedTlsServer untrusted(Descriptor(1, kLater));
  Variant descriptor;
  EXPECT_EQ(updater.FetchDescriptor(MBString(untrusted.Url("/map.bin")), descriptor), SoftwareUpdater::kNotFetched);
  EXPECT_EQ(untrusted.Connections(), 1);
  EXPECT_EQ(untrusted.Served(), 0);
  // A server that does not complete the handshake gives no descriptor either.
  EXPECT_EQ(updater.FetchDescriptor(MBString("https://127.0.0.1:" + std::to_string(mServer.Port()) + "/map.bin"),
                                    descriptor),
            SoftwareUpdater::kNotFetched);
  EXPECT_TRUE(mServer.Requests().back().mTls);
}

// Importance against the remembered answer, "-now", "ignore if installed" and the buttons.
TEST_F(SoftwareUpdaterTest, AcceptanceRule) {
  Install("Bundle", "suite", "http://127.0.0.1:1/unused");
  Install("Package", "extra", "http://127.0.0.1:1/unused");
  Variant installed;
  ASSERT_TRUE(RegistryReadValue(kMachine, MBString(updater::kInstalledKey), installed, kView32));
  const struct {
    std::string mBody;
    int mRemembered;
    bool mImmediate;
    bool mAccepted;
  } cases[] = {
      {Descriptor(0, kLater), -1, false, true},
      {Descriptor(0, kLater), -1, true, false},
      {Descriptor(1, kLater), -1, true, true},
      {Descriptor(1, kLater), 5, true, true},  // "-now" ignores what was answered
      {Descriptor(3, kLater), 3, false, false},
      {Descriptor(4, kLater), 3, false, true},
      {"{ \"buttons\" = [ " + kLater + " ] }", -1, false, true},  // importance 0 when missing
      {Descriptor(1, ""), -1, false, false},
      {"{ \"importance\" = 1, \"buttons\" = \"Later\" }", -1, false, false},
      {"[ " + kLater + " ]", -1, false, false},
      {Descriptor(1, kLater, ", \"ignore if installed\" = \"suite\""), -1, false, false},
      {Descriptor(1, kLater, ", \"ignore if installed\" = \"extra\""), -1, false, false},
      {Descriptor(1, kLater, ", \"ignore if installed\" = \"other\""), -1, false, true},
      {Descriptor(1, kLater, ", \"ignore if installed\" = \"\""), -1, false, true},
  };
  SoftwareUpdater updater = Updater();
  for (const auto& c : cases) {
    mServer.Answer("/d.bin", {200, c.mBody, ""});
    updater.SetImmediateCheck(c.mImmediate);
    Variant descriptor;
    int fetched = -1;
    EXPECT_EQ(updater.AcceptDescriptor(MBString(mServer.Url("/d.bin")), c.mRemembered, installed, descriptor, fetched),
              c.mAccepted)
        << c.mBody << " remembered " << c.mRemembered << (c.mImmediate ? " -now" : "");
    EXPECT_EQ(fetched, SoftwareUpdater::kFetched);
  }
}

// An answer with a timeout of 24 hides the same item and version for 24 hours; a higher
// importance and a new version are shown at once.
TEST_F(SoftwareUpdaterTest, RememberedAnswersExpire) {
  Serve("Package", "alpha", Descriptor(0, kLater));
  ScopedHeadlessUi ui("msgbox press=23");
  SoftwareUpdater updater = Updater();
  auto checkAt = [&](int64_t inTime) {
    mNow = inTime;
    updater.TakeCheckTime();
    EXPECT_TRUE(updater.CheckForUpdates(nullptr));
    return updater.WasFound();
  };
  ASSERT_TRUE(checkAt(kStart));
  EXPECT_EQ(updater.GetAnsweredName(), "alpha.1");
  updater.ShowUpdateMessage(updater.GetDescriptor());
  EXPECT_EQ(Stored("alpha.1"), "[\n 0,\n \"1700086400\"\n]\n");
  EXPECT_FALSE(checkAt(kStart + 86400));
  EXPECT_TRUE(checkAt(kStart + 86401));
  EXPECT_FALSE(checkAt(kStart + 3600));
  mServer.Answer("/alpha.bin", {200, Descriptor(1, kLater), ""});
  EXPECT_TRUE(checkAt(kStart + 3600));
  mServer.Answer("/alpha.bin", {200, Descriptor(0, kLater), ""});
  Install("Package", "alpha", mServer.Url("/alpha"), "2");
  EXPECT_TRUE(checkAt(kStart + 3600));
  EXPECT_EQ(updater.GetAnsweredName(), "alpha.2");
  // Texts that do not read as an answer remember nothing.
  // Texts that do not read as an answer remember nothing; a level that is no number counts as 0.
  const struct {
    const char* mStored;
    bool mFound;
  } stored[] = {{"garbage", true},
                {"[ 7 ]", true},
                {"{ \"a\" = 1, \"b\" = 2 }", true},
                {"[ 0 ]", true},
                {"[ \"high\", \"32535183599\" ]", false},
                {"[ 0, \"not a time\" ]", true},
                {"[ 0 , 1700000000 ]", false}};
  for (const auto& c : stored) {
    ASSERT_TRUE(RegistryWriteString(kUser, MBString(std::string(updater::kUpdatesKey) + "\\alpha.2"),
                                    MBString(c.mStored), kView32));
    EXPECT_EQ(checkAt(kStart), c.mFound) << c.mStored;
  }
}

TEST_F(SoftwareUpdaterTest, PackageOrderAndSkipList) {
  for (const char* name : updater::kUncheckedPackages) EXPECT_FALSE(IsPackageChecked(name)) << name;
  for (const char* name : {"alpha", "vistaro-pkg", "vistaro-vr-pkg", "Launcher-pkg"}) EXPECT_TRUE(IsPackageChecked(name));
  EXPECT_EQ(OrderPackages({"zulu", "vistaro-pkg", "photo-codec-pkg", "vistaro-vr-pkg", "alpha"}),
            (std::vector<std::string>{"alpha", "zulu", "vistaro-vr-pkg", "vistaro-pkg"}));
  EXPECT_EQ(OrderPackages({"vistaro-pkg", "launcher-pkg"}), std::vector<std::string>{"vistaro-pkg"});
  EXPECT_TRUE(OrderPackages({}).empty());
}

// Bundles first, then the packages in their order; progress counts every item of both lists;
// each item with an address adds its last part and label to the browser address.
TEST_F(SoftwareUpdaterTest, AVerboseCheckWalksEveryItemInOrder) {
  Serve("Bundle", "suite", Descriptor(1, ""));
  for (const char* name : {"zulu", "vistaro-pkg", "vistaro-vr-pkg", "alpha"}) Serve("Package", name, Descriptor(1, ""));
  Serve("Package", "photo-codec-pkg", Descriptor(1, kLater));
  Install("Package", "beta", "");
  ScopedHeadlessUi ui;
  SoftwareUpdater updater = Updater();
  EXPECT_EQ(RunSoftwareUpdater(MBString("VekSoftwareUpdater -verbose"), updater), 0);
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/suite.bin", "/alpha.bin", "/zulu.bin", "/vistaro-vr-pkg.bin",
                                                 "/vistaro-pkg.bin"}));
  std::vector<std::string> texts;
  std::vector<long long> positions;
  for (const auto& line : ui.Lines("text")) {
    if (ScopedHeadlessUi::Number(line, "id") == CUPDialog::kStatusId) texts.push_back(line.substr(line.find("\"text\":")));
  }
  for (const auto& line : ui.Lines("progress")) positions.push_back(ScopedHeadlessUi::Number(line, "pos"));
  EXPECT_EQ(texts.front(), "\"text\":\"Checking : The suite\"}");
  EXPECT_EQ(texts.back(), "\"text\":\"Checking : The vistaro-pkg\"}");
  EXPECT_EQ(positions, (std::vector<long long>{14, 28, 42, 57, 71}));  // of 7 items, after the first at 0
  EXPECT_TRUE(Has(ui.Lines("open").at(0), "\"caption\":\"Lumora Software Updater - Checking...\""));
  EXPECT_EQ(updater.GetBrowserAddress().GetUTF8(), std::string(updater::kBrowserPageAddress) +
                                                       "&suitegm&alphagm&zulugm&vistaro-vr-pkggm&vistaro-pkggm");
  const auto boxes = Boxes(ui);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(Has(boxes[0], "There are no appropriate software updates."));
  EXPECT_TRUE(Has(boxes[0], "\"caption\":\"Lumora Software Updater\""));
  EXPECT_EQ(Stored("wait"), "1700608400");
}

// The first descriptor that cannot be fetched ends the fetching, not the walk.
TEST_F(SoftwareUpdaterTest, TheFirstUnreachableFetchStopsLaterFetches) {
  Install("Package", "alpha", mServer.Url("/gone/alpha"), "1", "b2");
  Serve("Package", "beta", Descriptor(1, kLater));
  Install("Package", "gamma", "https://127.0.0.1:" + std::to_string(mServer.Port()) + "/gamma", "1", "");
  SoftwareUpdater updater = Updater();
  EXPECT_FALSE(updater.CheckForUpdates(nullptr));
  EXPECT_FALSE(updater.WasFound());
  EXPECT_EQ(Targets(), std::vector<std::string>{"/gone/alpha.bin"});
  EXPECT_EQ(updater.GetBrowserAddress().GetUTF8(), std::string(updater::kBrowserPageAddress) + "&alphab2&betagm&gamma");

  // An https site that does not complete the handshake is unreachable too.
  mServer.Answer("/gone/alpha.bin", {200, Descriptor(0, ""), ""});
  Install("Package", "beta", "", "1");
  EXPECT_FALSE(updater.CheckForUpdates(nullptr));
  EXPECT_TRUE(mServer.Requests().back().mTls);
}

// A record migrated from the former server names its descriptor there, in the clear; it is fetched
// from the current site over TLS instead. A proxy (the loopback server) sees where the fetch goes.
TEST_F(SoftwareUpdaterTest, AFormerUpdateAddressIsFetchedFromTheCurrentSite) {
  const std::string proxy = mServer.Url("");
  for (const char* name : {"http_proxy", "https_proxy"}) setenv(name, proxy.c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  Install("Package", "alpha", std::string(kFormerUpdateServer) + "/alpha");
  SoftwareUpdater updater = Updater();
  EXPECT_FALSE(updater.CheckForUpdates(nullptr));
  std::vector<std::string> seen;
  for (const auto& request : mServer.Requests()) seen.push_back(request.mMethod + " " + request.mTarget);
  EXPECT_EQ(seen, std::vector<std::string>{"CONNECT lumora.example.com:443"}) << "the current site, over TLS";

  // Any other address is fetched as it stands.
  Install("Package", "alpha", "http://updates.other.example.org/alpha");
  EXPECT_FALSE(updater.CheckForUpdates(nullptr));
  ASSERT_EQ(mServer.Requests().size(), 2u);
  EXPECT_EQ(mServer.Requests()[1].mMethod, "GET");
  EXPECT_EQ(mServer.Requests()[1].mTarget, "http://updates.other.example.org/alpha.bin");
  for (const char* name : {"http_proxy", "https_proxy"}) unsetenv(name);
}

// The program in a process of its own, whose language is German: each language's translation of
// "VekLanguageTag" names its descriptor.
TEST_F(SoftwareUpdaterTest, PerLanguageDescriptorsThroughTheProgram) {
  testing::ScopedTempFolder folder;
  folder.Write("de.xlf", testing::XliffFile("de-DE", {{"VekLanguageTag", "de-DE"}}));
  setenv("VEK_TRANSLATION_DIRS", folder.Path().c_str(), 1);
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  Serve("Package", "alpha", Descriptor(1, ""));
  mServer.Answer("/alpha/de-DE.upd", {200, Descriptor(1, ""), ""});
  ASSERT_TRUE(RegistryWriteValue(kMachine, MBString("Software\\Vek"), MBString("SoftwareUpdateMultiLanguage"),
                                 Variant(1), false, kView32));
  ScopedHeadlessUi ui;
  EXPECT_EQ(testing::RunProgram(VEK_SOFTWARE_UPDATER_PROGRAM, {"-now"}, 60000), 0);
  // The user's own switch comes first.
  ASSERT_TRUE(RegistryWriteValue(kUser, MBString("Software\\Vek"), MBString("SoftwareUpdateMultiLanguage"),
                                 Variant(0), false, kView32));
  EXPECT_EQ(testing::RunProgram(VEK_SOFTWARE_UPDATER_PROGRAM, {"-now"}, 60000), 0);
  unsetenv("LC_ALL");
  unsetenv("VEK_TRANSLATION_DIRS");
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/alpha/de-DE.upd", "/alpha.bin"}));
  EXPECT_FALSE(Stored("wait").empty());
}

// Only absolute http and https addresses reach the browser; the answer is remembered either way.
TEST_F(SoftwareUpdaterTest, ButtonAddresses) {
  const struct {
    const char* mUrl;
    bool mOpened;
  } cases[] = {
      {"https://example.com/get?x=1&y=2", true},
      {"HTTP://example.com/", true},
      {"SmartLaunch\\VistaroSettings", false},
      {"https://example.com/SmartLaunch\\VistaroSettings", false},
      {"https://example.com/BeginTransOpenEndTrans", false},
      {"/usr/bin/xterm", false},
      {"C:\\Windows\\notepad.exe", false},
      {"file:///etc/passwd", false},
      {"\\\\server\\share\\run.exe", false},
      {"ftp://example.com/x", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"http:///etc/passwd", false},
      {"https://example.com/a b", false},
      {"https://example.com/\"x", false},
  };
  for (const auto& c : cases) {
    mOpened.clear();
    ScopedHeadlessUi ui("msgbox press=23");
    SoftwareUpdater updater = Updater();
    Variant descriptor(Variant::kStringMap);
    descriptor["importance"] = 2;
    descriptor["buttons"][0]["text"] = "Go";
    descriptor["buttons"][0]["url"] = std::string(c.mUrl);
    descriptor["buttons"][0]["timeout"] = 1;
    updater.ShowUpdateMessage(descriptor);
    EXPECT_EQ(mOpened, c.mOpened ? std::vector<std::string>{c.mUrl} : std::vector<std::string>{}) << c.mUrl;
    EXPECT_EQ(Boxes(ui).size(), 1u) << c.mUrl;
    EXPECT_EQ(Unnamed(), "[\n 2,\n \"1700003600\"\n]\n") << c.mUrl;
  }
}

TEST_F(SoftwareUpdaterTest, TheMessageBoxAndItsButtons) {
  // Defaults, a failed opener and a button without a timeout (100 years).
  {
    mOpenerWorks = false;
    ScopedHeadlessUi ui("msgbox press=24\nmsgbox");
    SoftwareUpdater updater = Updater();
    Variant descriptor;
    ASSERT_TRUE(descriptor.FromText(Descriptor(3, kLater + ", { \"text\" = \"Get\", \"url\" = \"https://example.com/get\", "
                                                           "\"timeout\" = -5 }"),
                                    nullptr));
    updater.ShowUpdateMessage(descriptor);
    EXPECT_EQ(mOpened, std::vector<std::string>{"https://example.com/get"});
    const auto boxes = Boxes(ui);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(Has(boxes[0], "\"caption\":\"Vek Software Updates\""));
    EXPECT_TRUE(Has(boxes[0], "Software updates are available."));
    EXPECT_TRUE(Has(boxes[0], "{\"id\":23,\"class\":\"Button\",\"text\":\"Later\""));
    EXPECT_TRUE(Has(boxes[0], "{\"id\":24,\"class\":\"Button\",\"text\":\"Get\""));
    EXPECT_TRUE(Has(boxes[1], "Please visit \\\"https://example.com/get\\\" for more information."));
    EXPECT_TRUE(Has(boxes[1], "\"caption\":\"Vek Software Updates\""));
    EXPECT_EQ(Unnamed(), "[\n 3,\n \"4853600000\"\n]\n");
  }
  // Five buttons: four can be pressed; captions join only as far as whole ones fit.
  {
    ScopedHeadlessUi ui("msgbox press=26");
    SoftwareUpdater updater = Updater();
    Variant descriptor;
    std::string buttons;
    for (const char* text : {"One", "Two", "Three", "Four", "Five"})
      buttons += std::string(buttons.empty() ? "" : ", ") + "{ \"text\" = \"" + text + "\", \"timeout\" = 2 }";
    ASSERT_TRUE(descriptor.FromText(
        Descriptor(1, buttons, ", \"title\" = \"New camera\", \"message\" = \"Version 9 is out.\""), nullptr));
    updater.ShowUpdateMessage(descriptor);
    const auto boxes = Boxes(ui);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Has(boxes[0], "\"caption\":\"New camera\""));
    EXPECT_TRUE(Has(boxes[0], "Version 9 is out."));
    EXPECT_TRUE(Has(boxes[0], "\"text\":\"Four\""));
    EXPECT_FALSE(Has(boxes[0], "\"text\":\"Five\""));
    EXPECT_EQ(Unnamed(), "[\n 1,\n \"1700007200\"\n]\n");
  }
  const std::u16string hundred(100, u'x');
  const std::u16string joined =
      JoinButtonCaptions({MBString(hundred), MBString(hundred), MBString(u"Later"), MBString(u"No")});
  EXPECT_EQ(joined, hundred + u"\n" + hundred + u"\n" + u"Later\n" + u"No\n");
  const std::u16string long1(129, u'y');
  EXPECT_EQ(JoinButtonCaptions({MBString(long1), MBString(long1), MBString(u"No")}), long1 + u"\n");
  EXPECT_EQ(JoinButtonCaptions({MBString(std::u16string(300, u'z')), MBString(u"No")}), u"");
  const std::u16string fits(MessageBoxParams::kTextSize - 2, u'w');
  EXPECT_EQ(JoinButtonCaptions({MBString(fits)}), fits + u"\n");
}

// Try Again runs another pass, whose own outcome decides the message; Try Browser opens the
// browser address, or says the browser could not be launched.
TEST_F(SoftwareUpdaterTest, VerboseOutcomes) {
  const std::string download = updater::kDownloadPageAddress;
  {
    Serve("Package", "alpha", Descriptor(1, ""));
    mServer.AnswerFirst("/alpha.bin", {503, "busy", ""});
    ScopedHeadlessUi ui("msgbox press=23\nmsgbox");
    EXPECT_EQ(Run("-verbose"), 0);
    const auto boxes = Boxes(ui);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(Has(boxes[0], "The Vek website could not be contacted. This could be because you are behind a "
                              "firewall, or your network is not connected. If you are behind a firewall, please visit " +
                                  download + " to check for newer versions of your Lumora software."));
    for (const char* button : {"{\"id\":23,\"class\":\"Button\",\"text\":\"Try Again\"",
                               "{\"id\":24,\"class\":\"Button\",\"text\":\"Try Browser\"",
                               "{\"id\":25,\"class\":\"Button\",\"text\":\"Cancel\""})
      EXPECT_TRUE(Has(boxes[0], button)) << button;
    EXPECT_TRUE(Has(boxes[1], "There are no appropriate software updates."));
    EXPECT_EQ(Targets().size(), 2u);
  }
  for (const bool opens : {true, false}) {
    mOpened.clear();
    mOpenerWorks = opens;
    mServer.AnswerFirst("/alpha.bin", {404, "", ""});
    ScopedHeadlessUi ui("msgbox press=24\nmsgbox");
    EXPECT_EQ(Run("-verbose"), 0);
    EXPECT_EQ(mOpened, std::vector<std::string>{std::string(updater::kBrowserPageAddress) + "&alphagm"});
    const auto boxes = Boxes(ui);
    ASSERT_EQ(boxes.size(), opens ? 1u : 2u);
    if (!opens) {
      EXPECT_TRUE(Has(boxes[1], "Your bowser could not be launched. Please visit " + download +
                                    " to check for newer versions of your Lumora software."));
    }
  }
  // An accepted descriptor is shown in place of any outcome.
  {
    mServer.Answer("/alpha.bin", {200, Descriptor(1, kLater, ", \"message\" = \"Newer\""), ""});
    ScopedHeadlessUi ui("msgbox press=23");
    EXPECT_EQ(Run("-verbose"), 0);
    const auto boxes = Boxes(ui);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Has(boxes[0], "Newer"));
    EXPECT_EQ(Stored("alpha.1"), "[\n 1,\n \"1700086400\"\n]\n");
  }
}

TEST_F(SoftwareUpdaterTest, CancelledVerboseCheck) {
  LoopbackHttpServer::Response held{200, Descriptor(1, kLater), ""};
  held.mHoldAfter = 0;
  Serve("Package", "alpha", "");
  mServer.Answer("/alpha.bin", held);
  ScopedHeadlessUi ui("progress press=2\nmsgbox");
  EXPECT_EQ(Run("-verbose"), 0);
  mServer.ReleaseHeld();
  const auto boxes = Boxes(ui);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(Has(boxes[0], "Software checking cancelled on request."));
  EXPECT_EQ(Stored("alpha.1"), "");
  EXPECT_EQ(Stored("wait"), "1700608400");
}

}  // namespace
}  // namespace vek
