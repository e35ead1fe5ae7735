// The base classes filters are written with, the clock, the running object table, the class-factory
// table, and the scripted source's capture interfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "platform/com/TaskMemory.h"
#include "platform/devices/DeviceRecords.h"
#include "platform/dshow/CMemAllocator.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/RunningObjectTable.h"
#include "platform/dshow/SystemClockImpl.h"
#include "platform/ks/IKsControl.h"
#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScriptedSourceFilter.h"

namespace vek::test {
namespace {

using namespace std::chrono_literals;
using platform::com::ComPtr;
namespace sync = platform::sync;

TEST(MediaTypeTest, CopiesOwnTheirFormatBlock) {
  const ScriptedVideoFormat format{ScriptedFormat::YV12, 320, 240, 25.0, true};
  CMediaType original = MakeVideoType(format);
  CMediaType copy(original);
  ASSERT_NE(copy.Format(), original.Format());
  EXPECT_TRUE(copy == original);
  // Changing the copy leaves the original alone.
  copy.Format()[0] ^= 0xFF;
  EXPECT_FALSE(copy == original);

  AM_MEDIA_TYPE* created = CreateMediaType(&original);
  ASSERT_NE(created, nullptr);
  ScriptedVideoFormat read;
  ASSERT_TRUE(FormatOfType(*created, read));
  EXPECT_EQ(read.mFormat, ScriptedFormat::YV12);
  EXPECT_EQ(read.mWidth, 320);
  EXPECT_TRUE(read.mInterlaced);
  EXPECT_DOUBLE_EQ(read.mFps, 10000000.0 / 400000);
  DeleteMediaType(created);

  CMediaType partial(&platform::ks::MEDIATYPE_Video);
  partial.SetFormatType(&GUID_NULL);
  EXPECT_TRUE(partial.IsPartiallySpecified());
  EXPECT_TRUE(partial.MatchesPartial(&original));
  CMediaType audio(&platform::ks::MEDIATYPE_Audio);
  EXPECT_FALSE(audio.MatchesPartial(&original));
}

class AllocatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    HRESULT hr = S_OK;
    mAllocator = new CMemAllocator("Test allocator", nullptr, &hr);
    mAllocator->NonDelegatingAddRef();
    ALLOCATOR_PROPERTIES request{2, 1000, 16, 0};
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(mAllocator->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(actual.cBuffers, 2);
  }
  void TearDown() override { mAllocator->NonDelegatingRelease(); }
  CMemAllocator* mAllocator = nullptr;
};

TEST_F(AllocatorTest, BuffersComeBackWithTheirLastRelease) {
  IMediaSample* sample = nullptr;
  EXPECT_EQ(mAllocator->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(mAllocator->Commit(), S_OK);
  ALLOCATOR_PROPERTIES request{4, 1000, 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  EXPECT_EQ(mAllocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);

  IMediaSample* first = nullptr;
  IMediaSample* second = nullptr;
  ASSERT_EQ(mAllocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(mAllocator->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(first->GetSize(), 1000);
  BYTE* data = nullptr;
  first->GetPointer(&data);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
  EXPECT_EQ(mAllocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  EXPECT_EQ(mAllocator->OutstandingCount(), 2);

  // A waiting GetBuffer gets the buffer released on another thread.
  std::thread releaser([&] {
    while (mAllocator->WaitingCount() == 0) std::this_thread::yield();
    first->Release();
  });
  ASSERT_EQ(mAllocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  releaser.join();
  sample->Release();
  second->Release();
  EXPECT_EQ(mAllocator->OutstandingCount(), 0);
}

TEST_F(AllocatorTest, DecommitEndsAWaitAndFreesOnceAllAreBack) {
  ASSERT_EQ(mAllocator->Commit(), S_OK);
  IMediaSample* first = nullptr;
  IMediaSample* second = nullptr;
  ASSERT_EQ(mAllocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(mAllocator->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
  HRESULT waited = S_OK;
  std::thread waiter([&] {
    IMediaSample* sample = nullptr;
    waited = mAllocator->GetBuffer(&sample, nullptr, nullptr, 0);
  });
  while (mAllocator->WaitingCount() == 0) std::this_thread::yield();
  EXPECT_EQ(mAllocator->Decommit(), S_OK);
  waiter.join();
  EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
  // Samples still out stay usable until they come back.
  BYTE* data = nullptr;
  first->GetPointer(&data);
  std::memset(data, 1, 1000);
  first->Release();
  second->Release();
  EXPECT_EQ(mAllocator->OutstandingCount(), 0);
  // Committed again, it hands out buffers again.
  ASSERT_EQ(mAllocator->Commit(), S_OK);
  ASSERT_EQ(mAllocator->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  first->Release();
}

TEST_F(AllocatorTest, SamplesCarryTimesFlagsAndTypesUntilReleased) {
  ASSERT_EQ(mAllocator->Commit(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(mAllocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;
  EXPECT_EQ(sample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
  REFERENCE_TIME setStart = 400000;
  EXPECT_EQ(sample->SetTime(&setStart, nullptr), S_OK);
  EXPECT_EQ(sample->GetTime(&start, &end), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(end, start + 1);
  REFERENCE_TIME setEnd = 800000;
  sample->SetTime(&setStart, &setEnd);
  EXPECT_EQ(sample->GetTime(&start, &end), S_OK);
  EXPECT_EQ(sample->SetActualDataLength(1001), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(sample->SetActualDataLength(600), S_OK);

  CMediaType type = MakeVideoType(ScriptedVideoFormat{});
  ASSERT_EQ(sample->SetMediaType(&type), S_OK);
  AM_MEDIA_TYPE* got = nullptr;
  ASSERT_EQ(sample->GetMediaType(&got), S_OK);
  EXPECT_TRUE(CMediaType(*got) == type);
  DeleteMediaType(got);

  ComPtr<IMediaSample2> sample2;
  ASSERT_EQ(sample->QueryInterface(IID_IMediaSample2, sample2.ReleaseAndGetVoidAddress()), S_OK);
  AM_SAMPLE2_PROPERTIES properties{};
  ASSERT_EQ(sample2->GetProperties(sizeof(properties), reinterpret_cast<BYTE*>(&properties)), S_OK);
  EXPECT_EQ(properties.lActual, 600);
  EXPECT_EQ(properties.tStart, 400000);
  EXPECT_NE(properties.dwSampleFlags & AM_SAMPLE_TYPECHANGED, 0u);
  properties.dwTypeSpecificFlags = AM_VIDEO_FLAG_WEAVE;
  ASSERT_EQ(sample2->SetProperties(sizeof(properties), reinterpret_cast<BYTE*>(&properties)), S_OK);
  sample2.Reset();
  sample->Release();

  // The next user of that buffer starts clean.
  ASSERT_EQ(mAllocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  IMediaSample* other = nullptr;
  ASSERT_EQ(mAllocator->GetBuffer(&other, nullptr, nullptr, 0), S_OK);
  for (IMediaSample* each : {sample, other}) {
    AM_MEDIA_TYPE* none = nullptr;
    EXPECT_EQ(each->GetMediaType(&none), S_FALSE);
    ComPtr<IMediaSample2> each2;
    each->QueryInterface(IID_IMediaSample2, each2.ReleaseAndGetVoidAddress());
    AM_SAMPLE2_PROPERTIES clean{};
    each2->GetProperties(sizeof(clean), reinterpret_cast<BYTE*>(&clean));
    EXPECT_EQ(clean.dwTypeSpecificFlags, 0u);
  }
  sample->Release();
  other->Release();
}

TEST(SystemClockTest, AdvisesSetTheirEventWhenDue) {
  auto clock = ComPtr<SystemClockImpl>::Adopt(new SystemClockImpl);
  sync::Handle once;
  sync::Handle periodic;
  ASSERT_EQ(sync::CreateEvent(once, sync::EventReset::Auto, false), sync::kSuccess);
  ASSERT_EQ(sync::CreateEvent(periodic, sync::EventReset::Auto, false), sync::kSuccess);
  REFERENCE_TIME now = 0;
  REFERENCE_TIME later = 0;
  ASSERT_TRUE(SUCCEEDED(clock->GetTime(&now)));
  clock->GetTime(&later);
  EXPECT_GE(later, now);

  ULONG_PTR cookie = 0;
  // 50 ms ahead: whenever the event is seen set, the clock has reached the time (a loaded machine may
  // take longer than that before it looks).
  ASSERT_EQ(clock->AdviseTime(now, 500000, platform::ks::ToHANDLE(once), &cookie), S_OK);
  for (const uint32_t wait : {0u, 10u, 5000u}) {
    const uint32_t result = sync::WaitForOne(once, wait);
    if (result == sync::kWaitTimeout && wait < 5000u) continue;
    ASSERT_EQ(result, sync::kWaitObject0);
    REFERENCE_TIME fired = 0;
    clock->GetTime(&fired);
    EXPECT_GE(fired, now + 500000);
    break;
  }

  ULONG_PTR periodicCookie = 0;
  ASSERT_EQ(clock->AdvisePeriodic(now, 100000, platform::ks::ToHANDLE(periodic), &periodicCookie), S_OK);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sync::WaitForOne(periodic, 5000), sync::kWaitObject0);
  EXPECT_EQ(clock->Unadvise(periodicCookie), S_OK);
  EXPECT_EQ(clock->Unadvise(periodicCookie), S_FALSE);
  EXPECT_EQ(clock->AdvisePeriodic(now, 0, platform::ks::ToHANDLE(periodic), &periodicCookie), E_INVALIDARG);
}

TEST(RunningObjectTableTest, RegisteredGraphsAreFoundByTheirItemName) {
  ComPtr<IRunningObjectTable> table;
  ASSERT_EQ(GetRunningObjectTable(0, table.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IMoniker> moniker;
  ASSERT_EQ(CreateItemMoniker(u"!", u"FilterGraph 00000000  pid 000004d2", moniker.ReleaseAndGetAddressOf()), S_OK);
  LPOLESTR name = nullptr;
  ASSERT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
  EXPECT_EQ(std::u16string(name), u"!FilterGraph 00000000  pid 000004d2");
  CoTaskMemFree(name);

  auto object = ComPtr<SystemClockImpl>::Adopt(new SystemClockImpl);
  EXPECT_EQ(table->IsRunning(moniker.Get()), S_FALSE);
  DWORD cookie = 0;
  ASSERT_EQ(table->Register(0, object->Unknown(), moniker.Get(), &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(table->IsRunning(moniker.Get()), S_OK);
  ComPtr<IReferenceClock> bound;
  EXPECT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IReferenceClock, bound.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(static_cast<IReferenceClock*>(object.Get()), bound.Get());
  EXPECT_EQ(table->Revoke(cookie), S_OK);
  EXPECT_EQ(table->Revoke(cookie), E_INVALIDARG);
  EXPECT_EQ(table->IsRunning(moniker.Get()), S_FALSE);
}

// A class of an in-process server's table: counts its instances.
class CountedObject : public CUnknown {
public:
  CountedObject(IUnknown* inOuter) : CUnknown("Counted", inOuter) { ++sLive; }
  ~CountedObject() override { --sLive; }
  static CUnknown* Create(IUnknown* inOuter, HRESULT*) { return new CountedObject(inOuter); }
  static inline int sLive = 0;
};

constexpr CLSID kCountedClsid = MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E09");
const CFactoryTemplate kTable[] = {{u"Counted", &kCountedClsid, &CountedObject::Create}};

TEST(ClassFactoryTest, TheTableMakesInstancesThatDieWithTheirLastReference) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(GetClassObjectFromTable(kTable, CLSID_FilterGraph, IID_IClassFactory, factory.ReleaseAndGetVoidAddress()),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(GetClassObjectFromTable(kTable, kCountedClsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddress()), S_OK);
  ComPtr<IUnknown> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(CountedObject::sLive, 1);
  ComPtr<IUnknown> again;
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, again.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(again.Get(), object.Get());
  ComPtr<IClassFactory> none;
  EXPECT_EQ(object->QueryInterface(IID_IClassFactory, none.ReleaseAndGetVoidAddress()), E_NOINTERFACE);
  // An outer object may only ask for the inner IUnknown.
  ComPtr<IClassFactory> aggregated;
  EXPECT_EQ(factory->CreateInstance(object.Get(), IID_IClassFactory, aggregated.ReleaseAndGetVoidAddress()),
            E_NOINTERFACE);
  object.Reset();
  again.Reset();
  EXPECT_EQ(CountedObject::sLive, 0);

  RegisterFactoryTemplates(kTable);
  ASSERT_EQ(platform::com::CoCreateInstance(kCountedClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                            object.ReleaseAndGetVoidAddress()),
            S_OK);
  EXPECT_EQ(CountedObject::sLive, 1);
  object.Reset();
  EXPECT_EQ(CountedObject::sLive, 0);
  platform::com::UnregisterClass(kCountedClsid);
}

TEST(ScriptedSourceTest, OffersItsCapabilitiesAndOnlyTheChosenFormatAfterSetFormat) {
  ScriptedSourceScript script;
  script.mFormats = {{ScriptedFormat::MJPG, 1920, 1080, 30.0, false},
                     {ScriptedFormat::YUY2, 1920, 1088, 25.0, false},
                     {ScriptedFormat::NV12, 640, 480, 30.0, true}};
  auto source = ComPtr<IBaseFilter>(new ScriptedSourceFilter(script));
  ComPtr<IAMStreamConfig> config;
  auto* stream = static_cast<ScriptedSourceFilter*>(source.Get())->Stream();
  ASSERT_EQ(stream->NonDelegatingQueryInterface(IID_IAMStreamConfig, config.ReleaseAndGetVoidAddress()), S_OK);
  int count = 0;
  int size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(size, 128);
  platform::ks::VIDEO_STREAM_CONFIG_CAPS caps{};
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(config->GetStreamCaps(1, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
  EXPECT_EQ(caps.MinFrameInterval, 400000);
  EXPECT_EQ(caps.MaxOutputSize.cy, 1088);
  EXPECT_EQ(config->SetFormat(type), S_OK);
  DeleteMediaType(type);
  ASSERT_EQ(config->GetStreamCaps(2, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
  EXPECT_TRUE(type->formattype == platform::ks::FORMAT_VideoInfo2);
  DeleteMediaType(type);

  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(static_cast<IPin*>(stream)->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
  AM_MEDIA_TYPE* offered[4] = {};
  ULONG fetched = 0;
  EXPECT_EQ(types->Next(4, offered, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_TRUE(offered[0]->subtype == platform::ks::MEDIASUBTYPE_YUY2);
  DeleteMediaType(offered[0]);

  // The pin says it captures.
  GUID category{};
  DWORD returned = 0;
  EXPECT_EQ(stream->Get(platform::ks::AMPROPSETID_Pin, 0, nullptr, 0, &category, sizeof(category), &returned), S_OK);
  EXPECT_TRUE(category == platform::ks::PIN_CATEGORY_CAPTURE);
  EXPECT_EQ(stream->Get(platform::ks::AMPROPSETID_Pin, 5, nullptr, 0, &category, sizeof(category), &returned),
            E_PROP_ID_UNSUPPORTED);
}

TEST(ScriptedSourceTest, BindsFromADeviceRecord) {
  vek::testing::ScopedMachineRoot root;
  RegisterSystemDeviceEnum();
  ScriptedSourceFilter::Register(false);
  ScriptedSourceScript script;
  script.mFormats = {{ScriptedFormat::RGB24, 320, 240, 15.0, false}};
  ScriptedSourceFilter::SetScript(u"scripted-camera", script);
  platform::devices::DeviceRecord record;
  record.mId = "scripted0";
  record.mCategories = {platform::ks::KSCATEGORY_CAPTURE, platform::ks::KSCATEGORY_VIDEO};
  record.mFriendlyName = "Scripted Camera";
  record.mDevicePath = "scripted0-path";
  record.mClsid = ScriptedSourceFilter::kClsid;
  record.mEndpoint = "scripted-camera";
  ASSERT_EQ(platform::devices::WriteDeviceRecord(record), ERROR_SUCCESS);

  ComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(platform::com::CoCreateInstanceAs(CLSID_SystemDeviceEnum, devices.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IEnumMoniker> monikers;
  ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.ReleaseAndGetAddressOf(), 0), S_OK);
  ComPtr<IMoniker> moniker;
  ASSERT_EQ(monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr), S_OK);
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReleaseAndGetVoidAddress()), S_OK);
  auto* source = static_cast<ScriptedSourceFilter*>(filter.Get());
  EXPECT_EQ(source->FriendlyName(), u"Scripted Camera");
  EXPECT_EQ(source->Stream()->CurrentFormat().mFormat, ScriptedFormat::RGB24);
  EXPECT_EQ(source->Stream()->CurrentFormat().mWidth, 320);
  ScriptedSourceFilter::ClearScripts();
  platform::com::UnregisterClass(ScriptedSourceFilter::kClsid);
}

TEST(ScriptedFramesTest, FrameIndicesSurviveEveryLayoutAndConversion) {
  for (ScriptedFormat format : {ScriptedFormat::YUY2, ScriptedFormat::NV12, ScriptedFormat::YV12, ScriptedFormat::RGB24,
                                ScriptedFormat::RGB32, ScriptedFormat::MJPG}) {
    SCOPED_TRACE(static_cast<int>(format));
    const ScriptedVideoFormat video{format, 16, 8, 30.0, false};
    std::vector<uint8_t> frame(FrameSize(video));
    const long written = WriteScriptedFrame(video, 0x1234, frame.data(), static_cast<long>(frame.size()));
    ASSERT_GT(written, 0);
    EXPECT_EQ(ReadScriptedFrameIndex(video, frame.data(), written), 0x1234);
  }
}

}  // namespace
}  // namespace vek::test
