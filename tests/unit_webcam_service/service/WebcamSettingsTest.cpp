#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/registry/Registry.h"
#include "tests/support/ScopedMachineRoot.h"
#include "unit_webcam_service/service/WebcamSettings.h"
#include "vek/Registry.h"

using namespace lumora;

namespace {

namespace reg = platform::registry;

const char* const kKey = "Software\\Vek\\LumoraVistaro\\";

class WebcamSettingsTest : public ::testing::Test {
protected:
  static vek::Variant Stored(const char* inName) {
    return vek::RegistryRead(0, "Software\\Vek\\LumoraVistaro", inName, 1);
  }
  static void Store(const char* inName, const vek::Variant& inValue) {
    ASSERT_TRUE(vek::RegistryWriteValue(0, "Software\\Vek\\LumoraVistaro", inName, inValue, false, 1));
  }
  static int StoredValueCount() {
    vek::Variant values;
    if (!vek::RegistryReadValue(0, kKey, values, 1)) return 0;
    return values.GetCount();
  }

  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(WebcamSettingsTest, DefaultsOfANewRecord) {
  const WebcamSettings settings;
  EXPECT_EQ(settings.mForegroundURI.ToUTF8(), "capture:");
  EXPECT_EQ(settings.mBackgroundURI.ToUTF8(), "");
  EXPECT_TRUE(settings.mReplaceBackground);
  EXPECT_TRUE(settings.mFilterBackground);
  EXPECT_FALSE(settings.mBlurBackground);
  EXPECT_EQ(settings.mBackgroundFilter.ToUTF8(), "Rebalance");
  EXPECT_EQ(settings.mAlgorithm, 0);
  EXPECT_EQ(settings.mAlgorithmRS, 2);
  EXPECT_EQ(settings.mWidth, 0);
  EXPECT_EQ(settings.mHeight, 0);
  EXPECT_EQ(settings.mFPS, 0.0);
  EXPECT_TRUE(settings.mUseDepth);
  EXPECT_EQ(settings.mQuality, -1);
  EXPECT_EQ(settings.mEdgeSmoothing, 2);
  EXPECT_EQ(settings.mSmartBlurRadius, 7);
  EXPECT_EQ(settings.mVersion, 0);
  EXPECT_EQ(settings.mLastActive.ToUTF8(), "");
  EXPECT_EQ(settings.GetChangeId(), -1);
  EXPECT_TRUE(settings.GetChangedNames().empty());
}

TEST_F(WebcamSettingsTest, BackgroundDefaultComesExpandedFromTheMachinesThirtyTwoBitView) {
  setenv("VEK_TEST_PICTURES", "/srv/pictures", 1);
  const std::u16string text = u"%VEK_TEST_PICTURES%/beach.jpg";
  reg::HKEY key = nullptr;
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, u"Software\\Vek\\LumoraVistaro", {}, 0,
                                reg::KEY_ALL_ACCESS | reg::KEY_WOW64_32KEY, &key, nullptr),
            reg::ERROR_SUCCESS);
  ASSERT_EQ(reg::RegSetValueEx(key, u"BackgroundURI", reg::REG_EXPAND_SZ, text.c_str(), uint32_t(text.size() * 2 + 2)),
            reg::ERROR_SUCCESS);
  reg::RegCloseKey(key);
  // The 64-bit view's value is not the one.
  ASSERT_TRUE(vek::RegistryWriteString(1, "Software\\Vek\\LumoraVistaro\\BackgroundURI", "other", 2));

  EXPECT_EQ(WebcamSettings().mBackgroundURI.ToUTF8(), "/srv/pictures/beach.jpg");
}

TEST_F(WebcamSettingsTest, LoadOfAnEmptyKeyStoresAllDefaultsAsVersionTwo) {
  WebcamSettings settings;
  settings.Load();
  EXPECT_EQ(settings.mVersion, 0);
  EXPECT_EQ(settings.mQuality, -1);
  EXPECT_EQ(StoredValueCount(), 17);
  EXPECT_EQ(Stored("Version").AsInt(), 2);
  EXPECT_EQ(Stored("ForegroundURI").AsString(), "capture:");
  EXPECT_EQ(Stored("BackgroundFilter").AsString(), "Rebalance");
  EXPECT_EQ(vek::RegistryGetValueKind("Software\\Vek\\LumoraVistaro", "ReplaceBackground", 0, 1), vek::kRegistryDword);
  EXPECT_EQ(vek::RegistryGetValueKind("Software\\Vek\\LumoraVistaro", "ForegroundURI", 0, 1), vek::kRegistryString);
  // The double is stored as its serialised value, not as raw bytes.
  EXPECT_EQ(vek::RegistryGetValueKind("Software\\Vek\\LumoraVistaro", "FPS", 0, 1), vek::kRegistryBinary);
  EXPECT_EQ(Stored("FPS").GetType(), vek::Variant::kDouble);
}

TEST_F(WebcamSettingsTest, MigrationByStoredVersion) {
  struct Case {
    int version;
    const char* name;
    int stored;
    int loaded;
    bool saves;
  };
  const Case cases[] = {
      {0, "Quality", 80, -1, true},     {0, "Quality", 70, 70, true},  {1, "EdgeSmoothing", 0, 2, true},
      {1, "EdgeSmoothing", 3, 3, true}, {2, "Quality", 80, 80, false}, {5, "EdgeSmoothing", 0, 0, false},
  };
  for (const Case& c : cases) {
    vek::testing::ScopedMachineRoot root;
    Store("Version", c.version);
    Store(c.name, c.stored);
    WebcamSettings settings;
    settings.Load();
    EXPECT_EQ(settings.mVersion, c.version);
    const int loaded = std::string(c.name) == "Quality" ? settings.mQuality : settings.mEdgeSmoothing;
    EXPECT_EQ(loaded, c.loaded) << c.version << " " << c.name << " " << c.stored;
    if (c.saves) {
      EXPECT_EQ(StoredValueCount(), 17) << c.version;
      EXPECT_EQ(Stored("Version").AsInt(), 2) << c.version;
      EXPECT_EQ(Stored(c.name).AsInt(), c.loaded) << c.version;
    } else {
      EXPECT_EQ(StoredValueCount(), 2) << c.version;
      EXPECT_EQ(Stored("Version").AsInt(), c.version);
    }
  }
}

TEST_F(WebcamSettingsTest, LoadListsWhatChangedSinceTheLastLoadOfTheSameRecord) {
  Store("Version", 2);
  Store("Width", 1920);
  Store("FPS", 25.0);
  Store("BackgroundFilter", std::string("Rebalance"));
  WebcamSettings settings;
  settings.Load();
  EXPECT_EQ(settings.GetChangedNames(), (std::vector<std::string>{"Width", "FPS", "Version"}));
  EXPECT_EQ(settings.mWidth, 1920);
  EXPECT_EQ(settings.mFPS, 25.0);

  settings.Load();
  EXPECT_TRUE(settings.GetChangedNames().empty());

  // Text compares case-sensitively; a value of another type goes through the conversions.
  Store("BackgroundFilter", std::string("rebalance"));
  Store("Height", std::string("720"));
  Store("UseDepth", std::string("false"));
  settings.Load();
  EXPECT_EQ(settings.GetChangedNames(), (std::vector<std::string>{"BackgroundFilter", "Height", "UseDepth"}));
  EXPECT_TRUE(settings.IsChanged("Height"));
  EXPECT_FALSE(settings.IsChanged("height"));
  EXPECT_EQ(settings.mHeight, 720);
  EXPECT_FALSE(settings.mUseDepth);
}

TEST_F(WebcamSettingsTest, LoadWhenChangedReadsOnlyAfterAWriteAndThenListsOnlyThat) {
  Store("Version", 2);
  Store("Width", 1920);
  WebcamSettings settings;
  EXPECT_TRUE(settings.LoadWhenChanged());  // never loaded
  EXPECT_EQ(settings.GetChangedNames(), (std::vector<std::string>{"Width", "Version"}));
  // Nothing written: not read, and nothing listed as changed (the last read's names are not
  // handed on again).
  EXPECT_FALSE(settings.LoadWhenChanged());
  EXPECT_TRUE(settings.GetChangedNames().empty());
  // A write without the counter moving is still read.
  Store("Height", 720);
  EXPECT_TRUE(settings.LoadWhenChanged());
  EXPECT_EQ(settings.GetChangedNames(), (std::vector<std::string>{"Height"}));
  EXPECT_EQ(settings.mHeight, 720);
  EXPECT_FALSE(settings.LoadWhenChanged());
  // A record that took another's values reads at its next chance.
  WebcamSettings other;
  settings.CopyFrom(other);
  EXPECT_TRUE(settings.LoadWhenChanged());
  EXPECT_EQ(settings.mHeight, 720);
}

TEST_F(WebcamSettingsTest, ConversionsThroughTheValueMap) {
  WebcamSettings settings;
  settings.mVersion = 1;
  settings.mFPS = 12.5;
  settings.mLastActive = vek::MBString(std::string("20261214063000"));
  vek::Variant values;
  settings.ToVariant(values);
  EXPECT_EQ(values.GetCount(), 17);
  EXPECT_EQ(values["Version"].GetType(), vek::Variant::kInt);
  EXPECT_EQ(values["Version"].AsInt(), 2);
  EXPECT_EQ(values["FPS"].GetType(), vek::Variant::kDouble);
  EXPECT_EQ(values["UseDepth"].GetType(), vek::Variant::kBool);
  EXPECT_EQ(values["LastActive"].AsString(), "20261214063000");

  // An identical source changes nothing but Version (it travels as 2).
  WebcamSettings copy;
  copy.mVersion = 2;
  copy.CopyFrom(copy);
  EXPECT_TRUE(copy.GetChangedNames().empty());

  WebcamSettings source;
  source.mVersion = 2;
  source.mFPS = 30.0;
  copy.CopyFrom(source);
  EXPECT_EQ(copy.GetChangedNames(), std::vector<std::string>{"FPS"});
  EXPECT_EQ(copy.mFPS, 30.0);
  EXPECT_EQ(copy.GetChangeId(), source.GetChangeId());

  // NaN never equals: it counts as changed every time.
  vek::Variant nan(vek::Variant::kStringMap);
  nan["FPS"] = std::nan("");
  copy.FromVariant(nan);
  EXPECT_EQ(copy.GetChangedNames(), std::vector<std::string>{"FPS"});
  copy.FromVariant(nan);
  EXPECT_EQ(copy.GetChangedNames(), std::vector<std::string>{"FPS"});

  // Assignment copies everything, the changed names included.
  WebcamSettings assigned;
  assigned = copy;
  EXPECT_EQ(assigned.GetChangedNames(), std::vector<std::string>{"FPS"});
  EXPECT_TRUE(std::isnan(assigned.mFPS));
}

}  // namespace
