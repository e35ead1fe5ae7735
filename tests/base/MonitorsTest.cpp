#include "vek/DocumentReader.h"
#include "vek/MonitorSettings.h"
#include "vek/MultiMonitor.h"
#include "vek/PixelFormat.h"
#include "vek/PropertyHandler.h"
#include "vek/Rect.h"
#include "vek/Screens.h"
#include "vek/SystemQueries.h"
#include "vek/Variant.h"
#include "vek/VariantDocument.h"

#include "platform/display/Display.h"
#include "platform/osversion/OsVersion.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedXServer.h"

#include <gtest/gtest.h>

// Xlib's macros (None, Bool) must come after the test framework.
#include "tests/platform/display/XTestWindows.h"

#include <algorithm>
#include <vector>

namespace vek {

// Found by argument lookup in the rectangle's namespace.
bool operator==(const Rect& a, const Rect& b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << ")";
}

namespace {

namespace display = platform::display;
using testing::ChildProcess;
using testing::ScopedDisplayVariable;
using testing::XTestClient;


TEST(Rect, IntersectionAreaIsZeroForRectanglesThatOnlyTouch) {
  struct Case {
    Rect a, b;
    uint32_t area;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, 25},
      {{0, 0, 10, 10}, {2, 3, 4, 8}, 10},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, 0},   // touching on the right
      {{10, 0, 20, 10}, {0, 0, 10, 10}, 0},   // touching on the left
      {{0, 0, 10, 10}, {0, 10, 10, 20}, 0},   // touching below
      {{0, 0, 10, 10}, {30, 30, 40, 40}, 0},
      {{0, 0, 100, 100}, {50, 0, 20, 10}, 0},  // an inverted rectangle covers nothing
  };
  for (const Case& c : cases) EXPECT_EQ(c.a.IntersectionArea(c.b), c.area) << c.a << " " << c.b;
}

TEST(Rect, ClipWithPartnerMovesThePartnerInProportion) {
  struct Case {
    Rect r, partner, bounds, clipped, moved;
  } cases[] = {
      {{-10, 0, 90, 100}, {0, 0, 200, 200}, {0, 0, 100, 100}, {0, 0, 90, 100}, {20, 0, 200, 200}},
      {{50, 0, 150, 100}, {0, 0, 100, 100}, {0, 0, 100, 100}, {50, 0, 100, 100}, {0, 0, 50, 100}},
      {{0, -5, 10, 15}, {0, 0, 10, 40}, {0, 0, 10, 10}, {0, 0, 10, 10}, {0, 10, 10, 30}},
      // 10 / 3 per pixel, truncated
      {{-1, 0, 2, 3}, {0, 0, 10, 10}, {0, 0, 100, 100}, {0, 0, 2, 3}, {3, 0, 10, 10}},
      // a zero width only collapses the partner across
      {{5, -10, 5, 10}, {0, 0, 8, 8}, {0, 0, 1, 1}, {5, -10, 5, 10}, {0, 0, 0, 8}},
  };
  for (Case c : cases) {
    c.r.ClipWithPartner(c.partner, c.bounds);
    EXPECT_EQ(c.r, c.clipped);
    EXPECT_EQ(c.partner, c.moved);
  }
  Rect outside{200, 0, 300, 10};
  Rect partner{0, 0, 10, 10};
  outside.ClipWithPartner(partner, Rect{0, 0, 100, 100});
  EXPECT_TRUE(outside.IsEmpty());
}

TEST(PixelLayoutCode, FollowsTheTableOfTheFirstTwelveFormats) {
  const int expected[12] = {0, 1, 2, 0, 0, 3, 6, 0, 1, 2, 6, 0};
  for (int format = 0; format < 12; ++format) EXPECT_EQ(gfx::GetPixelLayoutCode(format), expected[format]) << format;
  EXPECT_EQ(gfx::GetPixelLayoutCode(gfx::PixelFormat_YUY2), 0);
  EXPECT_EQ(gfx::GetPixelLayoutCode(gfx::PixelFormat_PNG), 0);
  EXPECT_EQ(gfx::GetPixelLayoutCode(-1), 0);
}

class ScriptedHandler : public PropertyHandler {
public:
  Variant GetProperty(uint32_t) override { return Variant::GetInvalid(); }
  bool SetProperty(uint32_t, const Variant&) override { return false; }
  Variant GetPropertyOrDefault(uint32_t) override { return Variant::GetInvalid(); }
  Variant GetPropertyValue(uint32_t, const Variant&) override { return Variant::GetInvalid(); }
  bool IsPropertySet(uint32_t, int) override { return false; }
  const IdSet& GetPropertyIds(int inKind) override {
    mAsked.push_back(inKind);
    switch (inKind) {
      case 1: return mKind1;
      case 2: return mKind2;
      case 4: return mKind4;
      default: return EmptyIdSet();
    }
  }
  IdSet mKind1{5, 6}, mKind2{7}, mKind4{9};
  std::vector<int> mAsked;
};

TEST(PropertyHandler, HasPropertyAsksTheKindsInOrderUntilOneHasTheId) {
  ScriptedHandler handler;
  EXPECT_TRUE(handler.HasProperty(7, 2));
  EXPECT_FALSE(handler.HasProperty(7, 1 | 4));
  EXPECT_FALSE(handler.HasProperty(5, 0));
  EXPECT_FALSE(handler.HasProperty(9, 8));
  handler.mAsked.clear();
  EXPECT_TRUE(handler.HasProperty(7, 7));
  EXPECT_EQ(handler.mAsked, (std::vector<int>{1, 2}));
  handler.mAsked.clear();
  EXPECT_FALSE(handler.HasProperty(42, 7));
  EXPECT_EQ(handler.mAsked, (std::vector<int>{1, 2, 4}));
}

TEST(MonitorSettings, DisplayNameTellsThePlaceOnASplitAdapter) {
  struct Case {
    const char* deviceString;
    int monitors, location;
    const char* name;
  } cases[] = {
      {"ACME Graphics", 0, 0, "ACME Graphics"},
      {"ACME Graphics", 1, 3, "ACME Graphics"},
      {"ACME Graphics", 2, 2, "ACME Graphics (Right)"},
      {"", 2, 2, "Default Display Adapter (Right)"},
      {"ACME Graphics", 2, 1, "ACME Graphics (Left)"},
      {"ACME Graphics", 2, 0, "ACME Graphics (Right)"},
      {"ACME Graphics", 3, 1, "ACME Graphics (Left)"},
      {"ACME Graphics", 3, 2, "ACME Graphics (Middle)"},
      {"ACME Graphics", 3, 3, "ACME Graphics (Right)"},
      {"ACME Graphics", 4, 1, "ACME Graphics (A)"},
      {"ACME Graphics", 6, 3, "ACME Graphics (C)"},
  };
  for (const Case& c : cases) {
    MonitorSettings record;
    record.mDeviceString = c.deviceString;
    record.mNumMonitorsOnDevice = c.monitors;
    record.mLocation = c.location;
    EXPECT_EQ(record.GetDisplayName(), c.name);
  }
}

MonitorSettings SampleRecord(int inSeed) {
  MonitorSettings record;
  record.mName = "Display " + std::to_string(inSeed);
  record.mWidth = 1920 + inSeed;
  record.mHeight = 1080 + inSeed;
  record.mBitDepth = 32;
  record.mFrequency = 75;
  record.mLeft = -1920 * inSeed;
  record.mDeviceLeft = record.mLeft;
  record.mTop = 12;
  record.mWorkAreaLeft = 1;
  record.mWorkAreaTop = 2;
  record.mWorkAreaRight = 3;
  record.mWorkAreaBottom = 4;
  record.mIsPrimary = inSeed == 0;
  record.mIsEnabled = true;
  record.mIsRemovable = true;
  record.mIsModesPruned = true;
  record.mIsVGACompatible = true;
  record.mIsGrayscale = true;
  record.mIsInterlaced = true;
  record.mDeviceName = "\\\\.\\DISPLAY" + std::to_string(inSeed + 1);
  record.mDeviceString = "ACME Graphics";
  record.mDeviceID = "PCI\\VEN_1234";
  record.mDeviceKey = "key";
  record.mDeviceNumber = inSeed + 1;
  record.mLocation = 2;
  record.mNumMonitorsOnDevice = 1;
  return record;
}

void ExpectSamePersistedMembers(const MonitorSettings& a, const MonitorSettings& b) {
  Variant first, second;
  a.Write(*CreateVariantDocumentWriter(first));
  b.Write(*CreateVariantDocumentWriter(second));
  EXPECT_EQ(first, second);
}

TEST(MonitorSettings, WritesItsMembersInsideAVersionContextAndReadsThemBack) {
  const MonitorSettings record = SampleRecord(1);
  Variant document;
  ASSERT_TRUE(record.Write(*CreateVariantDocumentWriter(document)));
  const Variant& version = document["version"];
  EXPECT_EQ(version["version_id"].AsString(), "1");
  EXPECT_EQ(version["mName"].AsString(), "Display 1");
  EXPECT_EQ(version["mWidth"].AsInt(), 1921);
  EXPECT_EQ(version["mLeft"].AsInt(), -1920);
  EXPECT_EQ(version["mIsInterlaced"].GetType(), Variant::kBool);
  EXPECT_EQ(version["mDeviceID"].AsString(), "PCI\\VEN_1234");
  EXPECT_EQ(version.GetCount(), 27);  // the version id and 26 members; the second copies stay out

  MonitorSettings copy;
  copy.mWidth2 = 7;
  ASSERT_TRUE(copy.Read(*CreateVariantDocumentReader(document)));
  ExpectSamePersistedMembers(copy, record);
  EXPECT_EQ(copy.mWidth2, 7);

  // A document without a member leaves it as it was.
  Variant trimmed("version", Variant(Variant::kStringMap));
  trimmed["version"]["mWidth"] = 640;
  trimmed["version"]["mHeight"] = "480";  // of another type
  MonitorSettings target = SampleRecord(2);
  EXPECT_FALSE(target.Read(*CreateVariantDocumentReader(trimmed)));
  EXPECT_EQ(target.mWidth, 640);
  EXPECT_EQ(target.mHeight, 1082);
  EXPECT_EQ(target.mName, "Display 2");
}

TEST(MultiMonitor, RoundTripsItsListAsAnArrayOfItems) {
  ScopedDisplayVariable noDisplay(nullptr);
  MultiMonitor list(false);
  list.GetMonitors() = {SampleRecord(0), SampleRecord(1)};
  Variant document;
  ASSERT_TRUE(list.Write(*CreateVariantDocumentWriter(document)));
  const Variant& array = document["version"]["mMonitorSettings"];
  ASSERT_EQ(array.GetType(), Variant::kArray);
  ASSERT_EQ(array.GetCount(), 2);
  EXPECT_EQ(array[1]["item"]["version"]["mName"].AsString(), "Display 1");
  EXPECT_EQ(document["version"]["version_id"].AsString(), "1");

  MultiMonitor copy(false);
  ASSERT_TRUE(copy.Read(*CreateVariantDocumentReader(document)));
  ASSERT_EQ(copy.GetMonitors().size(), 2u);
  ExpectSamePersistedMembers(copy.GetMonitors()[0], list.GetMonitors()[0]);
  ExpectSamePersistedMembers(copy.GetMonitors()[1], list.GetMonitors()[1]);

  // An empty document empties the list.
  EXPECT_FALSE(copy.Read(*CreateVariantDocumentReader(Variant(Variant::kStringMap))));
  EXPECT_TRUE(copy.GetMonitors().empty());
}

TEST(Persistent, UpdateCopiesInThePendingObjectAfterUpdatingItAndReleasesIt) {
  auto* outer = new MonitorSettings(SampleRecord(1));
  auto* inner = new MonitorSettings(SampleRecord(2));
  outer->SetPendingUpdate(inner);  // the update of the update
  MonitorSettings record;
  record.SetPendingUpdate(outer);
  EXPECT_EQ(outer->GetReferenceCount(), 1);
  outer->AddReference();  // watch it survive the update
  EXPECT_EQ(record.Update(), &record);
  ExpectSamePersistedMembers(record, SampleRecord(2));
  EXPECT_EQ(record.GetPendingUpdate(), nullptr);
  EXPECT_EQ(outer->GetReferenceCount(), 1);
  EXPECT_EQ(outer->GetPendingUpdate(), nullptr);
  outer->RemoveReference();

  // An update of another class is not applied.
  ScopedDisplayVariable noDisplay(nullptr);
  auto* other = new MultiMonitor(false);
  MonitorSettings kept = SampleRecord(3);
  kept.SetPendingUpdate(other);
  kept.Update();
  EXPECT_EQ(kept.GetPendingUpdate(), other);
  EXPECT_EQ(kept.mName, "Display 3");

  // A record copied from another starts without its update; a list copy shares its update.
  MonitorSettings copied(kept);
  EXPECT_EQ(copied.GetPendingUpdate(), nullptr);
  MultiMonitor list(false);
  list.SetPendingUpdate(new MultiMonitor(false));
  MultiMonitor sharing(list);
  EXPECT_EQ(sharing.GetPendingUpdate(), list.GetPendingUpdate());
  EXPECT_EQ(list.GetPendingUpdate()->GetReferenceCount(), 2);
  sharing.Update();
  EXPECT_EQ(sharing.GetPendingUpdate(), nullptr);
  EXPECT_EQ(list.GetPendingUpdate()->GetReferenceCount(), 1);
}

TEST(Persistent, ClassesAreRegisteredByName) {
  ScopedDisplayVariable noDisplay(nullptr);
  for (const char* name : {"vek::MonitorSettings", "vek::MultiMonitor"}) {
    Persistent* object = Persistent::CreateByClassName(name);
    ASSERT_NE(object, nullptr) << name;
    object->AddReference();
    EXPECT_EQ(object->GetClassName(), name);
    Persistent* clone = object->Clone();
    clone->AddReference();
    EXPECT_EQ(clone->GetClassName(), name);
    clone->RemoveReference();
    object->RemoveReference();
  }
  EXPECT_EQ(Persistent::CreateByClassName("vek::Nothing"), nullptr);
}

display::DisplayFacts Adapter(const char16_t* inName, display::DWORD inFlags, int inX, int inWidth, bool inMode = true) {
  display::DisplayFacts facts;
  facts.mDeviceName = inName;
  facts.mDeviceString = u"ACME Graphics";
  facts.mStateFlags = inFlags;
  facts.mHasCurrentMode = inMode && (inFlags & display::DISPLAY_DEVICE_ATTACHED_TO_DESKTOP);
  facts.mHasRegistryMode = inMode;
  facts.mCurrentMode.dmPosition = {inX, 0};
  facts.mCurrentMode.dmPelsWidth = static_cast<display::DWORD>(inWidth);
  facts.mCurrentMode.dmPelsHeight = 768;
  facts.mCurrentMode.dmBitsPerPel = 32;
  facts.mCurrentMode.dmDisplayFrequency = 1;
  facts.mRegistryMode = facts.mCurrentMode;
  facts.mWorkArea = {inX, 0, inX + inWidth, 700};
  return facts;
}

class ScriptedDisplays : public ::testing::Test {
protected:
  void SetUp() override {
    constexpr display::DWORD attached = display::DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
    mTable.mAvailable = true;
    mTable.mDisplays = {
        Adapter(u"\\\\.\\DISPLAY1", attached | display::DISPLAY_DEVICE_PRIMARY_DEVICE, 0, 1024),
        Adapter(u"\\\\.\\DISPLAYV1", attached | display::DISPLAY_DEVICE_MIRRORING_DRIVER, 0, 1024),
        Adapter(u"\\\\.\\DISPLAY2", 0, 0, 800),                   // detached, with a stored mode
        Adapter(u"\\\\.\\DISPLAY3", 0, 0, 800, false),            // detached, no mode at all
        Adapter(u"\\\\.\\DISPLAY4", attached | display::DISPLAY_DEVICE_REMOVABLE, 1024, 1280),
    };
    display::SetDisplayFacts(mTable);
  }
  void TearDown() override {
    display::ResetDisplayFacts();
    platform::osversion::ResetVersionFacts();
  }
  display::DisplayTable mTable;
};

TEST_F(ScriptedDisplays, AttachedAdaptersAreNumberedAndMirroringDriversSkipped) {
  MultiMonitor list(false);
  const std::vector<MonitorSettings>& records = list.GetMonitors();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].mDeviceName, "\\\\.\\DISPLAY1");
  EXPECT_EQ(records[0].mDeviceNumber, 1);
  EXPECT_TRUE(records[0].mIsPrimary);
  EXPECT_EQ(records[0].mFrequency, 60);  // the system said 1
  EXPECT_EQ(records[0].mName, "ACME Graphics");
  EXPECT_EQ(records[0].mNumMonitorsOnDevice, 1);
  EXPECT_EQ(records[1].mDeviceName, "\\\\.\\DISPLAY4");
  EXPECT_EQ(records[1].mDeviceNumber, 2);
  EXPECT_TRUE(records[1].mIsRemovable);
  EXPECT_EQ(records[1].mLeft, 1024);
  EXPECT_EQ(records[1].mDeviceLeft, 1024);
  EXPECT_EQ(records[1].mWidth2, 1280);
  EXPECT_EQ(records[1].mWorkAreaLeft, 1024);
  EXPECT_EQ(records[1].mWorkAreaBottom, 700);  // the monitor's work area
}

TEST_F(ScriptedDisplays, DetachedAdaptersJoinWhenAskedAndAreDroppedWithoutAMode) {
  MultiMonitor list(true);
  const std::vector<MonitorSettings>& records = list.GetMonitors();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].mDeviceName, "\\\\.\\DISPLAY2");
  EXPECT_EQ(records[1].mDeviceNumber, 2);
  EXPECT_FALSE(records[1].mIsEnabled);
  EXPECT_EQ(records[1].mWidth, 800);  // the stored mode
  EXPECT_EQ(records[1].mWorkAreaRight, 800);  // not enabled: the display rectangle
  EXPECT_EQ(records[1].mWorkAreaBottom, 768);
  EXPECT_EQ(records[2].mDeviceName, "\\\\.\\DISPLAY4");
  EXPECT_EQ(records[2].mDeviceNumber, 4);  // the adapter without a mode kept its number
}

TEST_F(ScriptedDisplays, BeforeWindows2000OnlyTheDefaultRecordIsMade) {
  platform::osversion::VersionFacts facts;
  facts.mMajor = 4;
  facts.mMinor = 0;
  platform::osversion::SetVersionFacts(facts);
  MultiMonitor list(false);
  ASSERT_EQ(list.GetMonitors().size(), 1u);
  const MonitorSettings& record = list.GetMonitors()[0];
  EXPECT_EQ(record.mDeviceName, "");
  EXPECT_EQ(record.mName, "Default Display Adapter");
  EXPECT_TRUE(record.mIsPrimary && record.mIsEnabled && record.mIsVGACompatible && record.mIsModesPruned);
  EXPECT_FALSE(record.mIsRemovable);
  EXPECT_EQ(record.mDeviceNumber, 1);
  EXPECT_EQ(record.mWidth, 1024);           // the primary display's mode
  EXPECT_EQ(record.mWorkAreaBottom, 768);  // no monitor functions: the display rectangle
}

TEST_F(ScriptedDisplays, ReportsNameEveryMemberOfEachMonitorWithoutItsM) {
  MultiMonitor list(false);
  Variant report;
  ASSERT_TRUE(list.ToReport(report));
  ASSERT_EQ(report.GetType(), Variant::kArray);
  ASSERT_EQ(report.GetCount(), 2);
  std::vector<std::string> keys;
  report[1].GetKeys(keys);
  std::vector<std::string> expected = {
      "Name", "DeviceName", "DeviceString", "DeviceID", "DeviceKey", "Width", "Height", "BitDepth", "Frequency",
      "DeviceLeft", "Left", "Top", "WorkAreaLeft", "WorkAreaTop", "WorkAreaRight", "WorkAreaBottom", "DeviceNumber",
      "Location", "NumMonitorsOnDevice", "IsPrimary", "IsEnabled", "IsRemovable", "IsModesPruned", "IsVGACompatible",
      "IsGrayscale", "IsInterlaced"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys, expected);
  const Variant& second = report[1];
  EXPECT_EQ(second["DeviceName"], "\\\\.\\DISPLAY4");
  EXPECT_EQ(second["Width"].GetType(), Variant::kInt);
  EXPECT_EQ(second["Width"].AsInt(), 1280);
  EXPECT_EQ(second["Left"].AsInt(), 1024);
  EXPECT_EQ(second["DeviceNumber"].AsInt(), 2);
  EXPECT_EQ(second["IsRemovable"].GetType(), Variant::kBool);
  EXPECT_TRUE(second["IsRemovable"].AsBool());
  EXPECT_FALSE(second["IsPrimary"].AsBool());
  EXPECT_TRUE(report[0]["IsPrimary"].AsBool());

  MonitorSettings settings;
  settings.mWidth2 = 99;  // the refreshed copies stay out
  Variant single;
  EXPECT_TRUE(settings.ToReport(single));
  EXPECT_EQ(single.GetCount(), 26);
  EXPECT_EQ(single.Find("Width2"), nullptr);
}

TEST_F(ScriptedDisplays, ConnectedMonitorsComeOnlyFromAttachedAdaptersThatDoNotMirror) {
  auto monitor = [](const char16_t* inName, display::DWORD inFlags) {
    display::MonitorFacts facts;
    facts.mDeviceName = inName;
    facts.mDeviceString = u"LG ULTRAWIDE";
    facts.mDeviceId = u"MONITOR\\GSM5B08\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000";
    facts.mDeviceKey = u"key";
    facts.mStateFlags = inFlags;
    return facts;
  };
  constexpr display::DWORD shown = display::DISPLAY_DEVICE_ACTIVE | display::DISPLAY_DEVICE_ATTACHED;
  mTable.mDisplays[0].mMonitors = {monitor(u"\\\\.\\DISPLAY1\\Monitor0", shown),
                                   monitor(u"\\\\.\\DISPLAY1\\Monitor1", display::DISPLAY_DEVICE_ATTACHED)};
  mTable.mDisplays[1].mMonitors = {monitor(u"\\\\.\\DISPLAYV1\\Monitor0", shown)};  // mirroring adapter
  mTable.mDisplays[2].mMonitors = {monitor(u"\\\\.\\DISPLAY2\\Monitor0", shown)};   // detached adapter
  mTable.mDisplays[4].mMonitors = {
      monitor(u"\\\\.\\DISPLAY4\\Monitor0", shown | display::DISPLAY_DEVICE_MIRRORING_DRIVER)};
  display::SetDisplayFacts(mTable);

  const Variant monitors = ListDisplayMonitors();
  ASSERT_EQ(monitors.GetCount(), 1);
  EXPECT_EQ(monitors[0]["DeviceName"], "\\\\.\\DISPLAY1\\Monitor0");
  EXPECT_EQ(monitors[0]["FriendlyName"], "LG ULTRAWIDE");
  EXPECT_EQ(monitors[0]["EDID"], "MONITOR\\GSM5B08\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000");
  EXPECT_EQ(monitors[0]["DeviceKey"], "key");
  EXPECT_EQ(monitors[0].GetCount(), 4);
}

TEST(MultiMonitor, WithoutADisplayThereIsOneDefaultRecord) {
  ScopedDisplayVariable noDisplay(nullptr);
  MultiMonitor list(true);
  ASSERT_EQ(list.GetMonitors().size(), 1u);
  const MonitorSettings& record = list.GetMonitors()[0];
  EXPECT_EQ(record.mName, "Default Display Adapter");
  EXPECT_EQ(record.mDeviceNumber, 1);
  EXPECT_EQ(record.mLocation, 0);
  EXPECT_TRUE(record.mIsPrimary && record.mIsEnabled && record.mIsVGACompatible && record.mIsModesPruned);
  EXPECT_EQ(record.mWidth, 1920);
  EXPECT_EQ(record.mHeight, 1080);
  EXPECT_EQ(record.mBitDepth, 32);
  EXPECT_EQ(record.mFrequency, 60);
  EXPECT_EQ(record.mWorkAreaRight, 1920);
  EXPECT_EQ(record.mWorkAreaBottom, 1080);

  // The screen functions, in a process of their own (their list is built once per process).
  ChildProcess child([] {
    int width = 0, height = 0;
    GetMainScreenSize(width, height);
    if (width != 1920 || height != 1080) return 1;
    if (GetMonitorRects(true).size() != 1) return 2;
    return 0;
  });
  EXPECT_EQ(child.Wait(20000), 0);
}

TEST(MultiMonitor, EnumeratesTheMonitorsOfAnXServer) {
  VEK_START_X_SERVER_OR_SKIP(server, 1600, 900);
  XTestClient client;
  ASSERT_TRUE(client);
  client.SplitScreen("LEFT", "RIGHT", 1000);
  client.SetWorkArea(0, 0, 1600, 860);

  MultiMonitor list(false);
  ASSERT_EQ(list.GetMonitors().size(), 2u);
  const MonitorSettings& left = list.GetMonitors()[0];
  const MonitorSettings& right = list.GetMonitors()[1];
  EXPECT_EQ(left.mDeviceName, "LEFT");
  EXPECT_TRUE(left.mIsPrimary);
  EXPECT_EQ(left.mWidth, 1000);
  EXPECT_EQ(left.mBitDepth, 32);
  EXPECT_EQ(left.mFrequency, 60);
  EXPECT_EQ(left.mName, "Default Display Adapter");
  EXPECT_EQ(right.mDeviceName, "RIGHT");
  EXPECT_EQ(right.mDeviceNumber, 2);
  EXPECT_FALSE(right.mIsPrimary);
  EXPECT_EQ(right.mLeft, 1000);
  EXPECT_EQ(right.mWorkAreaRight, 1600);
  EXPECT_EQ(right.mWorkAreaBottom, 860);

  ChildProcess child([] {
    const std::vector<Rect> screens = GetMonitorRects(false);
    if (screens.size() != 2 || !(screens[1] == Rect{1000, 0, 1600, 900})) return 1;
    if (!(GetMonitorRects(true)[0] == Rect{0, 0, 1000, 860})) return 2;
    // Mostly on the right screen.
    if (!(GetBestMonitorRect(Rect{900, 100, 1300, 200}, false) == Rect{1000, 0, 1600, 900})) return 3;
    // Off every screen, below the right one.
    if (!(GetBestMonitorRect(Rect{1500, 2000, 1600, 2100}, true) == Rect{1000, 0, 1600, 860})) return 4;
    int width = 0, height = 0;
    GetMainScreenSize(width, height);
    if (width != 1000 || height != 900) return 5;
    return 0;
  });
  EXPECT_EQ(child.Wait(20000), 0);
}

TEST(Screens, ChooseMonitorRectTakesTheLargestOverlapElseTheNearestCentre) {
  const std::vector<Rect> screens = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}, {-1280, 0, 0, 1024}};
  struct Case {
    Rect rect, expected;
  } cases[] = {
      {{100, 100, 200, 200}, screens[0]},
      {{1800, 0, 2100, 100}, screens[1]},      // 120 against 180 columns
      {{1820, 0, 2020, 100}, screens[0]},      // equal areas: the first
      {{-5000, 0, -4000, 100}, screens[2]},    // off to the left
      {{5000, 5000, 5100, 5100}, screens[1]},  // off below and right
      {{1920, 2000, 1920, 2000}, screens[0]},  // both centres 1747 away: the first
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseMonitorRect(screens, c.rect), c.expected) << c.rect;
  EXPECT_EQ(ChooseMonitorRect({}, Rect{0, 0, 10, 10}), Rect{});
}

}  // namespace
}  // namespace vek
