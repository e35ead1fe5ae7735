#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/TaskMemory.h"
#include "platform/devices/DeviceRecords.h"
#include "platform/dshow/DeviceEnumeration.h"
#include "platform/registry/Registry.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <map>

namespace platform::dshow {
namespace {

constexpr CLSID kVirtualCameraClsid = MakeGuid("778ABFB2-E87B-48A2-8D33-675150FCF8A2");
constexpr CLSID kFakeFilterClsid = MakeGuid("0B0C2E61-7A31-4F43-9A11-3C51D1E0A001");
constexpr IID kIidFakeFilter = MakeGuid("0B0C2E61-7A31-4F43-9A11-3C51D1E0A002");

// A filter that remembers the bag it was loaded with.
class IFakeFilter : public IUnknown {
public:
  static constexpr IID kIid = kIidFakeFilter;
  virtual std::map<std::u16string, std::u16string> Loaded() = 0;
};

class FakeFilter : public ComObject<IFakeFilter, IPersistPropertyBag> {
public:
  std::map<std::u16string, std::u16string> Loaded() override { return mLoaded; }
  HRESULT GetClassID(CLSID* outClassId) override {
    *outClassId = kFakeFilterClsid;
    return S_OK;
  }
  HRESULT InitNew() override { return S_OK; }
  HRESULT Load(IPropertyBag* inBag, IErrorLog*) override {
    for (const char16_t* name : {u"FriendlyName", u"DevicePath", u"Endpoint", u"Transport", u"CLSID"}) {
      VARIANT value;
      VariantInit(&value);
      if (SUCCEEDED(inBag->Read(name, &value, nullptr)) && value.vt == VT_BSTR)
        mLoaded[name] = std::u16string(value.bstrVal, SysStringLen(value.bstrVal));
      VariantClear(&value);
    }
    return S_OK;
  }
  HRESULT Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

private:
  std::map<std::u16string, std::u16string> mLoaded;
};

HRESULT CreateFakeFilter(REFIID inIid, void** outObject) {
  auto filter = ComPtr<FakeFilter>::Adopt(new FakeFilter);
  return filter->QueryInterface(inIid, outObject);
}

devices::DeviceRecord Record(const std::string& inId, const std::string& inName,
                             std::vector<GUID> inCategories, std::optional<CLSID> inClsid) {
  devices::DeviceRecord record;
  record.mId = inId;
  record.mCategories = std::move(inCategories);
  record.mFriendlyName = inName;
  record.mDevicePath = "\\\\?\\" + inId + "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  record.mClsid = inClsid;
  record.mTransport = devices::Transport::KernelStreaming;
  record.mEndpoint = "/run/" + inId + ".sock";
  return record;
}

std::u16string ReadText(IPropertyBag* inBag, const char16_t* inName, HRESULT* outResult = nullptr) {
  VARIANT value;
  VariantInit(&value);
  const HRESULT hr = inBag->Read(inName, &value, nullptr);
  if (outResult) *outResult = hr;
  std::u16string text;
  if (SUCCEEDED(hr) && value.vt == VT_BSTR) text.assign(value.bstrVal, SysStringLen(value.bstrVal));
  VariantClear(&value);
  return text;
}

class DeviceEnumerationTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterSystemDeviceEnum();
    ASSERT_EQ(CoCreateInstanceAs(CLSID_SystemDeviceEnum, mDevEnum.ReleaseAndGetAddressOf()), S_OK);
    mLiveBefore = LiveObjectCount();
  }
  void TearDown() override {
    mDevEnum.Reset();
    EXPECT_LE(LiveObjectCount(), mLiveBefore - 1);  // nothing the test made outlives it
  }

  void Write(devices::DeviceRecord inRecord) { ASSERT_EQ(devices::WriteDeviceRecord(inRecord), ERROR_SUCCESS); }

  // Every moniker of a category, read one at a time as the service does.
  std::vector<ComPtr<IMoniker>> Monikers(REFCLSID inCategory, HRESULT* outResult = nullptr) {
    std::vector<ComPtr<IMoniker>> monikers;
    ComPtr<IEnumMoniker> enumerator;
    const HRESULT hr = mDevEnum->CreateClassEnumerator(inCategory, enumerator.ReleaseAndGetAddressOf(), 0);
    if (outResult) *outResult = hr;
    if (hr != S_OK) return monikers;
    ComPtr<IMoniker> moniker;
    while (enumerator->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) monikers.push_back(moniker);
    return monikers;
  }

  std::vector<std::u16string> Names(REFCLSID inCategory) {
    std::vector<std::u16string> names;
    for (const auto& moniker : Monikers(inCategory)) {
      ComPtr<IPropertyBag> bag;
      EXPECT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoidAddress()), S_OK);
      names.push_back(ReadText(bag.Get(), u"FriendlyName"));
    }
    return names;
  }

  vek::testing::ScopedMachineRoot mRoot;
  ComPtr<ICreateDevEnum> mDevEnum;
  long mLiveBefore = 0;
};

TEST_F(DeviceEnumerationTest, RecordsListInTheirCategoriesInArrivalOrder) {
  Write(Record("webcam", "USB Camera", {CLSID_VideoInputDeviceCategory}, kFakeFilterClsid));
  Write(Record("ks-host", "Lumora Vistaro Camera",
               {ks::KSCATEGORY_VIDEO_CAMERA, ks::KSCATEGORY_VIDEO, ks::KSCATEGORY_CAPTURE}, kVirtualCameraClsid));
  Write(Record("microphone", "Microphone", {CLSID_AudioInputDeviceCategory}, std::nullopt));
  Write(Record("capture-only", "Not video", {ks::KSCATEGORY_CAPTURE}, std::nullopt));
  Write(Record("no-class", "Camera without class", {CLSID_VideoInputDeviceCategory}, std::nullopt));

  EXPECT_EQ(Names(CLSID_VideoInputDeviceCategory),
            (std::vector<std::u16string>{u"USB Camera", u"Lumora Vistaro Camera", u"Camera without class"}));
  EXPECT_EQ(Names(CLSID_AudioInputDeviceCategory), std::vector<std::u16string>{u"Microphone"});

  // An empty category answers S_FALSE without an enumerator.
  HRESULT hr = S_OK;
  EXPECT_TRUE(Monikers(CLSID_MidiRendererCategory, &hr).empty());
  EXPECT_EQ(hr, S_FALSE);
  IEnumMoniker* none = reinterpret_cast<IEnumMoniker*>(0x1);
  EXPECT_EQ(mDevEnum->CreateClassEnumerator(CLSID_TransmitCategory, &none, 0), S_FALSE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(mDevEnum->CreateClassEnumerator(CLSID_TransmitCategory, nullptr, 0), E_POINTER);

  // A removed device is gone from the next enumeration.
  ASSERT_EQ(devices::RemoveDeviceRecord("webcam"), ERROR_SUCCESS);
  EXPECT_EQ(Names(CLSID_VideoInputDeviceCategory),
            (std::vector<std::u16string>{u"Lumora Vistaro Camera", u"Camera without class"}));
}

TEST_F(DeviceEnumerationTest, PropertyBagsHoldWhatTheDeviceHas) {
  auto described = Record("ks-host", "Lumora Vistaro Camera", {CLSID_VideoInputDeviceCategory}, kVirtualCameraClsid);
  described.mDescription = "Virtual camera";
  Write(described);
  Write(Record("no-class", "Plain", {CLSID_VideoInputDeviceCategory}, std::nullopt));
  const auto monikers = Monikers(CLSID_VideoInputDeviceCategory);
  ASSERT_EQ(monikers.size(), 2u);

  ComPtr<IPropertyBag> bag;
  ASSERT_EQ(monikers[0]->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(ReadText(bag.Get(), u"FriendlyName"), u"Lumora Vistaro Camera");
  EXPECT_EQ(ReadText(bag.Get(), u"DevicePath"), u"\\\\?\\ks-host#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
  EXPECT_EQ(ReadText(bag.Get(), u"CLSID"), u"{778ABFB2-E87B-48A2-8D33-675150FCF8A2}");
  EXPECT_EQ(ReadText(bag.Get(), u"Description"), u"Virtual camera");
  HRESULT hr = S_OK;
  ReadText(bag.Get(), u"Endpoint", &hr);  // how to reach the device is for its filter only
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

  ASSERT_EQ(monikers[1]->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoidAddress()), S_OK);
  for (const char16_t* missing : {u"CLSID", u"Description"}) {
    ReadText(bag.Get(), missing, &hr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  }
  ComPtr<IUnknown> other;
  EXPECT_EQ(monikers[1]->BindToStorage(nullptr, nullptr, IID_IUnknown, other.ReleaseAndGetVoidAddress()), E_NOINTERFACE);

  LPOLESTR name = nullptr;
  ASSERT_EQ(monikers[0]->GetDisplayName(nullptr, nullptr, &name), S_OK);
  EXPECT_EQ(std::u16string(name), u"@device:pnp:\\\\?\\ks-host#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
  CoTaskMemFree(name);
}

TEST_F(DeviceEnumerationTest, BindToObjectCreatesAndLoadsTheDevicesClass) {
  Write(Record("webcam", "USB Camera", {CLSID_VideoInputDeviceCategory}, kFakeFilterClsid));
  Write(Record("unknown-class", "Unregistered", {CLSID_VideoInputDeviceCategory}, kVirtualCameraClsid));
  Write(Record("no-class", "Plain", {CLSID_VideoInputDeviceCategory}, std::nullopt));
  ScopedClassRegistration fake(kFakeFilterClsid, CreateFakeFilter);
  const auto monikers = Monikers(CLSID_VideoInputDeviceCategory);
  ASSERT_EQ(monikers.size(), 3u);

  ComPtr<IFakeFilter> filter;
  ASSERT_EQ(monikers[0]->BindToObject(nullptr, nullptr, kIidFakeFilter, filter.ReleaseAndGetVoidAddress()), S_OK);
  const auto loaded = filter->Loaded();
  EXPECT_EQ(loaded.at(u"FriendlyName"), u"USB Camera");
  EXPECT_EQ(loaded.at(u"Endpoint"), u"/run/webcam.sock");
  EXPECT_EQ(loaded.at(u"Transport"), u"ks");

  ComPtr<IUnknown> object;
  EXPECT_EQ(monikers[1]->BindToObject(nullptr, nullptr, IID_IUnknown, object.ReleaseAndGetVoidAddress()),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(monikers[2]->BindToObject(nullptr, nullptr, IID_IUnknown, object.ReleaseAndGetVoidAddress()), MK_E_NOOBJECT);
  EXPECT_EQ(monikers[0]->BindToObject(nullptr, nullptr, IID_IPropertyBag, object.ReleaseAndGetVoidAddress()),
            E_NOINTERFACE);
}

TEST_F(DeviceEnumerationTest, EnumeratorNextSkipResetAndClone) {
  for (const char* id : {"a", "b", "c"}) Write(Record(id, id, {CLSID_VideoInputDeviceCategory}, std::nullopt));
  ComPtr<IEnumMoniker> enumerator;
  ASSERT_EQ(mDevEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, enumerator.ReleaseAndGetAddressOf(), 0), S_OK);
  IMoniker* batch[4] = {};
  ULONG fetched = 0;
  EXPECT_EQ(enumerator->Next(2, batch, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  for (ULONG i = 0; i < fetched; ++i) batch[i]->Release();
  ComPtr<IEnumMoniker> clone;
  ASSERT_EQ(enumerator->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(enumerator->Next(4, batch, &fetched), S_FALSE);  // one left
  EXPECT_EQ(fetched, 1u);
  batch[0]->Release();
  EXPECT_EQ(enumerator->Next(2, batch, nullptr), E_INVALIDARG);
  EXPECT_EQ(clone->Skip(1), S_OK);  // the clone kept its own place
  EXPECT_EQ(clone->Skip(1), S_FALSE);
  EXPECT_EQ(enumerator->Reset(), S_OK);
  EXPECT_EQ(enumerator->Skip(3), S_OK);
  EXPECT_EQ(enumerator->Next(1, batch, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(DeviceEnumerationTest, RegisteredSoftwareInstancesFollowTheDevices) {
  using namespace registry;
  const std::u16string instance = u"CLSID\\" + GuidToWideString(CLSID_LegacyAmFilterCategory) +
                                  u"\\Instance\\" + GuidToWideString(kFakeFilterClsid);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, instance, {}, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
  const std::u16string name = u"Fake Decoder";
  const std::u16string clsid = GuidToWideString(kFakeFilterClsid);
  ASSERT_EQ(RegSetValueEx(key, u"FriendlyName", REG_SZ, name.c_str(), static_cast<uint32_t>((name.size() + 1) * 2)),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, u"CLSID", REG_SZ, clsid.c_str(), static_cast<uint32_t>((clsid.size() + 1) * 2)),
            ERROR_SUCCESS);
  const uint32_t merit = 0x200000;
  ASSERT_EQ(RegSetValueEx(key, u"Merit", REG_DWORD, &merit, 4), ERROR_SUCCESS);
  RegCloseKey(key);
  Write(Record("legacy-device", "Device first", {CLSID_LegacyAmFilterCategory}, std::nullopt));

  EXPECT_EQ(Names(CLSID_LegacyAmFilterCategory), (std::vector<std::u16string>{u"Device first", u"Fake Decoder"}));
  ScopedClassRegistration fake(kFakeFilterClsid, CreateFakeFilter);
  const auto monikers = Monikers(CLSID_LegacyAmFilterCategory);
  ASSERT_EQ(monikers.size(), 2u);
  ComPtr<IPersist> persist;
  ASSERT_EQ(monikers[1]->BindToObject(nullptr, nullptr, IPersist::kIid, persist.ReleaseAndGetVoidAddress()), S_OK);
  CLSID created{};
  ASSERT_EQ(persist->GetClassID(&created), S_OK);
  EXPECT_EQ(created, kFakeFilterClsid);
  LPOLESTR display = nullptr;
  ASSERT_EQ(monikers[1]->GetDisplayName(nullptr, nullptr, &display), S_OK);
  EXPECT_EQ(std::u16string(display), u"@device:sw:" + GuidToWideString(CLSID_LegacyAmFilterCategory) + u"\\" + clsid);
  CoTaskMemFree(display);
}

}  // namespace
}  // namespace platform::dshow
