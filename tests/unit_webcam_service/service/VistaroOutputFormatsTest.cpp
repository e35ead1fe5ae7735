#include <gtest/gtest.h>

#include <climits>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "tests/support/ScopedMachineRoot.h"
#include "unit_webcam_driver/protocol/ApplicationFormatLists.h"
#include "unit_webcam_driver/protocol/MaxResolution.h"
#include "unit_webcam_driver/protocol/VistaroProtocol.h"
#include "unit_webcam_driver/protocol/WireFields.h"
#include "unit_webcam_service/service/OutputFormats.h"
#include "unit_webcam_service/service/VistaroOutputFormats.h"
#include "unit_webcam_service/service/WebcamSettings.h"
#include "vek/Registry.h"

using namespace lumora;
using namespace platform::com;
using namespace platform::ks;

namespace {

// The service's view of the virtual camera's filter: keeps what was set.
class RecordingPropertySet : public ComObject<IKsPropertySet> {
public:
  HRESULT Set(REFGUID inSet, DWORD inId, void* inInstance, DWORD inInstanceLength, void* inData,
              DWORD inLength) override {
    ++mSets;
    mSet = inSet;
    mId = inId;
    mInstanceLength = inInstanceLength;
    mData.assign(static_cast<uint8_t*>(inData), static_cast<uint8_t*>(inData) + inLength);
    return mResult;
  }
  HRESULT Get(REFGUID, DWORD, void*, DWORD, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT QuerySupported(REFGUID, DWORD, DWORD*) override { return E_NOTIMPL; }

  HRESULT mResult = S_OK;
  int mSets = 0;
  GUID mSet{};
  DWORD mId = 0;
  DWORD mInstanceLength = 0;
  std::vector<uint8_t> mData;
};

const char* const kAppDefaults = "Software\\Vek\\LumoraVistaro\\AppDefaults\\";

class VistaroOutputFormatsTest : public ::testing::Test {
protected:
  void WriteApp(const std::string& inApp, const char* inName, const vek::Variant& inValue) {
    ASSERT_TRUE(vek::RegistryWriteValue(1, std::string(kAppDefaults) + inApp, inName, inValue));
  }

  vek::testing::ScopedMachineRoot mRoot;
  ComPtr<RecordingPropertySet> mProperties = ComPtr<RecordingPropertySet>::Adopt(new RecordingPropertySet());
};

TEST_F(VistaroOutputFormatsTest, WithoutAppDefaultsOnlyTheDefaultEntryIsBuilt) {
  VistaroOutputFormats formats;
  ASSERT_TRUE(formats.BuildFormatLists());
  ASSERT_EQ(formats.GetEntries().size(), 1u);
  EXPECT_TRUE(formats.GetEntries()[0].mName.IsEmpty());
  ASSERT_EQ(formats.GetPayload().GetCount(), 1);
  EXPECT_EQ(formats.GetPayload().GetList(0)->GetRangeCount(), 18);
}

TEST_F(VistaroOutputFormatsTest, ApplicationsAreReadFromTheMachineKeyInMapOrder) {
  // Linux executable names, as the driver compares them.
  WriteApp("zoom", "AllowYUY2", std::string("true"));
  WriteApp("zoom", "AllowBGR", std::string("false"));
  WriteApp("zoom", "DefaultFPS", 15.0);
  WriteApp("obs", "AllowBGRA", true);
  WriteApp("obs", "DefaultWidth", 1280.9);  // a double for an int value is truncated
  WriteApp("obs", "DefaultHeight", 720);
  // A value lying directly under the key is not an application.
  ASSERT_TRUE(vek::RegistryWriteValue(1, "Software\\Vek\\LumoraVistaro\\AppDefaults", "Stray", vek::Variant(1)));
  // The user's hive has no say.
  ASSERT_TRUE(vek::RegistryWriteValue(0, std::string(kAppDefaults) + "firefox", "AllowI420", vek::Variant(true)));

  VistaroOutputFormats formats;
  formats.LoadAppDefaults();
  const std::vector<AppDefaultsEntry>& entries = formats.GetEntries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].mName.ToUTF8(), "");
  EXPECT_EQ(entries[1].mName.ToUTF8(), "obs");
  EXPECT_TRUE(entries[1].mAllowBGRA);
  EXPECT_TRUE(entries[1].mAllowBGR);  // missing: the default
  EXPECT_EQ(entries[1].mDefaultWidth, 1280);
  EXPECT_EQ(entries[1].mDefaultHeight, 720);
  EXPECT_EQ(entries[1].mDefaultFPS, 0.0);
  EXPECT_EQ(entries[2].mName.ToUTF8(), "zoom");
  EXPECT_FALSE(entries[2].mAllowBGR);
  EXPECT_TRUE(entries[2].mAllowYUY2);
  EXPECT_EQ(entries[2].mDefaultFPS, 15.0);

  // Built once per run: later changes under the key are not read again.
  ASSERT_TRUE(formats.BuildFormatLists());
  WriteApp("zoom", "AllowI420", true);
  ASSERT_TRUE(formats.BuildFormatLists());
  const ApplicationFormatLists& payload = formats.GetPayload();
  ASSERT_EQ(payload.GetCount(), 3);
  EXPECT_EQ(payload.GetList(1)->GetName(), u"obs");
  EXPECT_EQ(payload.GetList(1)->GetRangeCount(), 36);
  EXPECT_EQ(payload.GetList(2)->GetRangeCount(), 18);
  EXPECT_EQ(payload.GetList(2)->GetRange(0)->DataRange.SubFormat, MEDIASUBTYPE_YUY2);
}

TEST_F(VistaroOutputFormatsTest, FormatListsAreSentAsOnePayloadWithoutInstanceData) {
  VistaroOutputFormats formats;
  EXPECT_FALSE(formats.SendFormatLists(mProperties.Get()));  // nothing built yet
  EXPECT_EQ(mProperties->mSets, 0);
  ASSERT_TRUE(formats.BuildFormatLists());
  EXPECT_FALSE(formats.SendFormatLists(nullptr));

  ASSERT_TRUE(formats.SendFormatLists(mProperties.Get()));
  EXPECT_EQ(mProperties->mSet, VistaroPropertySet);
  EXPECT_EQ(mProperties->mId, VISTARO_PROPERTY_FORMAT_LISTS);
  EXPECT_EQ(mProperties->mInstanceLength, 0u);
  // 4 + one list of 4 + 4 + 18 ranges of 300 bytes.
  ASSERT_EQ(mProperties->mData.size(), 4u + 8u + 18u * 300u);
  ApplicationFormatLists received;
  size_t consumed = 0;
  ASSERT_EQ(DecodePayload(received, mProperties->mData.data(), mProperties->mData.size(), &consumed), STATUS_SUCCESS);
  EXPECT_EQ(consumed, mProperties->mData.size());
  ASSERT_EQ(received.GetCount(), 1);
  EXPECT_EQ(received.GetList(0)->GetRangeCount(), 18);

  mProperties->mResult = E_FAIL;
  EXPECT_FALSE(formats.SendFormatLists(mProperties.Get()));
}

TEST_F(VistaroOutputFormatsTest, MaximumResolutionComesFromTheSettingsMagnitudes) {
  struct Case {
    int width;
    int height;
    int32_t sentWidth;
    int32_t sentHeight;
  };
  const Case cases[] = {
      {0, 0, 1280, 720},        {-1920, -1080, 1920, 1080}, {160, 100, 1280, 720},
      {160, 120, 160, 120},     {1024, 576, 1024, 576},     {INT_MIN, 480, INT_MAX, 480},
      {100, 4000, 1280, 720},
      // Only a size below the smallest offered one is replaced: an unset height alone goes out as 0,
      // which switches the driver's size filter off.
      {1920, 0, 1920, 0},
  };
  VistaroOutputFormats formats;
  formats.OnCameraOpened();
  EXPECT_EQ(formats.GetSmallestOfferedSize(), MakeSize(160, 120));
  EXPECT_EQ(formats.GetDefaultMaxSize(), MakeSize(1280, 720));
  WebcamSettings settings;
  for (const Case& c : cases) {
    settings.mWidth = c.width;
    settings.mHeight = c.height;
    ASSERT_TRUE(formats.SendMaxResolution(mProperties.Get(), settings)) << c.width << " x " << c.height;
    EXPECT_EQ(mProperties->mId, VISTARO_PROPERTY_MAX_RESOLUTION);
    EXPECT_EQ(mProperties->mInstanceLength, 0u);
    MaxResolution sent;
    ASSERT_EQ(mProperties->mData.size(), 8u);
    ASSERT_EQ(DecodePayload(sent, mProperties->mData.data(), mProperties->mData.size()), STATUS_SUCCESS);
    EXPECT_EQ(sent.mWidth, c.sentWidth) << c.width << " x " << c.height;
    EXPECT_EQ(sent.mHeight, c.sentHeight) << c.width << " x " << c.height;
  }
  EXPECT_FALSE(formats.SendMaxResolution(nullptr, settings));
  mProperties->mResult = E_FAIL;
  EXPECT_FALSE(formats.SendMaxResolution(mProperties.Get(), settings));
}

}  // namespace
