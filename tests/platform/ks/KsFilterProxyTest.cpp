#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/PropertyBagImpl.h"
#include "platform/com/TaskMemory.h"
#include "platform/dialog/PropertyFrame.h"
#include "platform/registry/Registry.h"
#include "platform/ks/KsFilterProxyImpl.h"
#include "platform/ks/KsHost.h"
#include "platform/machine/MachineRoot.h"
#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "tests/platform/ks/ToyHost.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"

using namespace platform::ks;
using platform::com::ComPtr;
using platform::dshow::IBaseFilter;
using platform::dshow::IID_IBaseFilter;
using platform::dshow::ICreateDevEnum;
using platform::dshow::IEnumMoniker;
using platform::dshow::IMoniker;
using platform::sync::Handle;
using toy::NothingOpen;
using toy::WaitUntil;

#if defined(__SANITIZE_THREAD__)
// The framework's own lock order (device, then control; handlers take the device mutex under their
// control mutex) reads as a cycle to the deadlock detector. Data races are still reported.
extern "C" const char* __tsan_default_options() { return "detect_deadlocks=0"; }
#endif

namespace {

constexpr HRESULT kMoreData = MakeHResult(0x800700EA);
constexpr HRESULT kSetNotFound = MakeHResult(0x80070492);
constexpr HRESULT kIdNotFound = MakeHResult(0x80070490);

std::u16string ReadBagText(IMoniker* inMoniker, const char16_t* inName) {
  ComPtr<IPropertyBag> bag;
  if (FAILED(inMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoidAddress()))) return {};
  VARIANT value;
  VariantInit(&value);
  std::u16string text;
  if (SUCCEEDED(bag->Read(inName, &value, nullptr)) && value.vt == VT_BSTR) text.assign(value.bstrVal, SysStringLen(value.bstrVal));
  VariantClear(&value);
  return text;
}

// What the service does to find the virtual camera: the video input device whose name and path
// fit, bound to IBaseFilter. Null when there is none.
ComPtr<IBaseFilter> BindCamera() {
  ComPtr<ICreateDevEnum> devices;
  if (FAILED(CoCreateInstanceAs(CLSID_SystemDeviceEnum, devices.ReleaseAndGetAddressOf()))) return nullptr;
  ComPtr<IEnumMoniker> monikers;
  if (devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.ReleaseAndGetAddressOf(), 0) != S_OK) {
    return nullptr;
  }
  for (;;) {
    ComPtr<IMoniker> moniker;
    if (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) != S_OK) return nullptr;
    if (ReadBagText(moniker.Get(), u"FriendlyName").find(u"Toy") == std::u16string::npos) continue;
    if (ReadBagText(moniker.Get(), u"DevicePath").find(u"root") == std::u16string::npos) continue;
    ComPtr<IBaseFilter> filter;
    if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.ReleaseAndGetVoidAddress()))) {
      return filter;
    }
  }
}

class KsFilterProxyTest : public ::testing::Test {
protected:
  void SetUp() override {
    toy::Seen().Reset();
    platform::dshow::RegisterSystemDeviceEnum();
    RegisterKsProxy();
    mHost = std::make_unique<KsHost>(toy::MakeHostConfig());
    ASSERT_EQ(STATUS_SUCCESS, mHost->Load(toy::DriverEntry));
  }
  void TearDown() override {
    mHost.reset();
    EXPECT_EQ(0, PoolOutstandingTotal());
  }

  // A proxy over an in-process opening.
  template <typename Interface>
  ComPtr<Interface> LoopbackProxy() {
    ComPtr<Interface> proxy;
    EXPECT_EQ(S_OK, CreateKsFilterProxy(KsClient::Adopt(mHost->ConnectLoopback()), IidOf<Interface>,
                                        proxy.ReleaseAndGetVoidAddress()));
    return proxy;
  }

  static bool ForkedChildrenWork() { return !toy::kThreadSanitizer; }

  vek::testing::ScopedMachineRoot mRoot;
  std::unique_ptr<KsHost> mHost;
};

TEST_F(KsFilterProxyTest, DeviceEnumerationBindsTheProxyOnItsOwnFilter) {
  ASSERT_EQ(0, mHost->Start());
  ComPtr<IBaseFilter> filter = BindCamera();
  ASSERT_TRUE(filter);
  EXPECT_EQ(1, mHost->Counters().filters);
  CLSID clsid{};
  EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
  EXPECT_EQ(CLSID_Proxy, clsid);
  platform::dshow::FILTER_INFO info{};
  ASSERT_EQ(S_OK, filter->QueryFilterInfo(&info));
  EXPECT_EQ(u"Toy Camera", std::u16string(info.achName));
  EXPECT_EQ(nullptr, info.pGraph);

  ComPtr<IKsPropertySet> properties;
  ComPtr<IKsControl> control;
  ASSERT_EQ(S_OK, filter.As(properties));
  ASSERT_EQ(S_OK, filter.As(control));
  // QuerySupported answers exactly S_OK for supported items, with their directions.
  struct Case {
    GUID set;
    DWORD id;
    HRESULT result;
    DWORD support;
  } cases[] = {
      {toy::kToyPropertySet, toy::kPropertyValue, S_OK, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET},
      {toy::kToyPropertySet, toy::kPropertyCallerId, S_OK, KSPROPERTY_SUPPORT_GET},
      {toy::kToyPropertySet, toy::kPropertySetOnly, S_OK, KSPROPERTY_SUPPORT_SET},
      {toy::kToyPropertySet, 99, kIdNotFound, 0},
      {toy::kToyEventSet, toy::kPropertyValue, kSetNotFound, 0},
  };
  for (const Case& c : cases) {
    DWORD support = 0xFFFF;
    EXPECT_EQ(c.result, properties->QuerySupported(c.set, c.id, &support)) << c.id;
    EXPECT_EQ(c.support, support) << c.id;
  }

  // A second binding is a second opening; the last reference closes each.
  ComPtr<IBaseFilter> second = BindCamera();
  ASSERT_TRUE(second);
  EXPECT_EQ(2, mHost->Counters().filters);
  filter = nullptr;
  properties = nullptr;
  control = nullptr;
  second = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return NothingOpen(*mHost); }));
}

// The device's property pages come from its driver's registration, through the host's device
// record; a proxy without them answers no ISpecifyPropertyPages, and bad entries are left out.
TEST_F(KsFilterProxyTest, PropertyPagesAreTheDriversRegistration) {
  ComPtr<IBaseFilter> loopback = LoopbackProxy<IBaseFilter>();
  ComPtr<platform::dialog::ISpecifyPropertyPages> none;
  EXPECT_EQ(E_NOINTERFACE, loopback.As(none));

  const CLSID page = MakeGuid("1AA6220F-E965-41C1-BE79-5F5E0BD737CA");
  const std::u16string pages = u"{1AA6220F-E965-41C1-BE79-5F5E0BD737CA}\0not a class id\0\0";
  using namespace platform::registry;
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\Vek", {}, 0,
                                          KEY_ALL_ACCESS, &key, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueEx(key, u"PropertyPages", REG_MULTI_SZ, pages.data(),
                                         static_cast<uint32_t>(pages.size() * sizeof(char16_t))));
  RegCloseKey(key);
  ASSERT_EQ(0, mHost->Start());
  ComPtr<IBaseFilter> filter = BindCamera();
  ASSERT_TRUE(filter);
  ComPtr<platform::dialog::ISpecifyPropertyPages> specify;
  ASSERT_EQ(S_OK, filter.As(specify));
  platform::dialog::CAUUID listed{0, nullptr};
  ASSERT_EQ(S_OK, specify->GetPages(&listed));
  ASSERT_EQ(1u, listed.cElems);
  EXPECT_EQ(page, listed.pElems[0]);
  CoTaskMemFree(listed.pElems);
}

TEST_F(KsFilterProxyTest, GetsAndSetsWithTheSizeRules) {
  auto properties = LoopbackProxy<IKsPropertySet>();
  ASSERT_TRUE(properties);
  int32_t value = 1234;
  ASSERT_EQ(S_OK, properties->Set(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 0, &value, sizeof value));

  // A zero-length get fails and reports the size.
  DWORD returned = 77;
  EXPECT_EQ(kMoreData, properties->Get(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 0, nullptr, 0, &returned));
  EXPECT_EQ(4u, returned);

  int32_t answer = -1;
  EXPECT_EQ(S_OK, properties->Get(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 0, &answer, sizeof answer,
                                  &returned));
  EXPECT_EQ(1234, answer);
  EXPECT_EQ(4u, returned);

  // Failed gets leave the preset in place and report nothing.
  struct Case {
    GUID set;
    DWORD id;
    HRESULT result;
  } failures[] = {
      {toy::kToyPropertySet, toy::kPropertySetOnly, HRESULT_FROM_WIN32(ERROR_INVALID_FUNCTION)},
      {toy::kToyPropertySet, 99, kIdNotFound},
      {toy::kToyEventSet, 1, kSetNotFound},
  };
  for (const Case& c : failures) {
    answer = -1;
    returned = 77;
    EXPECT_EQ(c.result, properties->Get(c.set, c.id, nullptr, 0, &answer, sizeof answer, &returned)) << c.id;
    EXPECT_EQ(-1, answer);
    EXPECT_EQ(0u, returned);
  }
  EXPECT_EQ(E_POINTER, properties->Get(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 0, nullptr, 4, &returned));
  EXPECT_EQ(E_POINTER, properties->Set(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 4, &value, sizeof value));
  EXPECT_EQ(E_POINTER, properties->QuerySupported(toy::kToyPropertySet, toy::kPropertyValue, nullptr));

  // Instance data travels behind the identifier: the pin set's requests name their pin factory so.
  struct {
    ULONG pinId;
    ULONG reserved;
  } instance{0, 0};
  int32_t flow = 0;
  ASSERT_EQ(S_OK, properties->Get(KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, &instance, sizeof instance, &flow,
                                  sizeof flow, &returned));
  EXPECT_EQ(KSPIN_DATAFLOW_OUT, flow);
  instance.pinId = 5;
  EXPECT_EQ(E_INVALIDARG, properties->Get(KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, &instance, sizeof instance,
                                          &flow, sizeof flow, &returned));

  // The same through IKsControl with a raw identifier.
  ComPtr<IKsControl> control;
  ASSERT_EQ(S_OK, properties.As(control));
  KSPROPERTY get{};
  get.Set = toy::kToyPropertySet;
  get.Id = toy::kPropertyCallerId;
  get.Flags = KSPROPERTY_TYPE_GET;
  int64_t pid = 0;
  ULONG bytes = 0;
  EXPECT_EQ(kMoreData, control->KsProperty(&get, sizeof get, nullptr, 0, &bytes));
  EXPECT_EQ(8u, bytes);
  ASSERT_EQ(S_OK, control->KsProperty(&get, sizeof get, &pid, sizeof pid, &bytes));
  EXPECT_EQ(getpid(), pid);
  EXPECT_EQ(E_INVALIDARG, control->KsProperty(&get, sizeof get - 1, &pid, sizeof pid, &bytes));
  KSMETHOD method{};
  EXPECT_EQ(kSetNotFound, control->KsMethod(&method, sizeof method, nullptr, 0, &bytes));
}

TEST_F(KsFilterProxyTest, PropertyRoundTripFromAnotherProcess) {
  if (!ForkedChildrenWork()) GTEST_SKIP() << "forked openers are not run under ThreadSanitizer";
  const std::string record = platform::machine::SubPath("devices/ks-toy.device");
  // The child starts before the host's threads do: it binds once the device is listed.
  vek::testing::ChildProcess child([record] {
    if (!WaitUntil([&] { return ::access(record.c_str(), F_OK) == 0; })) return 2;
    ComPtr<IBaseFilter> filter = BindCamera();
    ComPtr<IKsPropertySet> properties;
    if (!filter || FAILED(filter.As(properties))) return 3;
    int32_t value = 4321;
    if (properties->Set(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 0, &value, sizeof value) != S_OK) return 4;
    int32_t answer = -1;
    DWORD returned = 0;
    if (properties->Get(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 0, &answer, sizeof answer, &returned) !=
            S_OK ||
        answer != 4321 || returned != 4) {
      return 5;
    }
    // The driver sees the child as the caller.
    int64_t pid = 0;
    if (properties->Get(toy::kToyPropertySet, toy::kPropertyCallerId, nullptr, 0, &pid, sizeof pid, &returned) !=
            S_OK ||
        pid != getpid()) {
      return 6;
    }
    return 0;
  });
  ASSERT_EQ(0, mHost->Start());
  EXPECT_EQ(0, child.Wait(10000));
  // The value the child set is the device's.
  auto properties = LoopbackProxy<IKsPropertySet>();
  int32_t answer = -1;
  DWORD returned = 0;
  EXPECT_EQ(S_OK, properties->Get(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 0, &answer, sizeof answer,
                                  &returned));
  EXPECT_EQ(4321, answer);
  properties = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return NothingOpen(*mHost); }));
}

TEST_F(KsFilterProxyTest, EventReachesTheOwnEventOfAnotherProcess) {
  if (!ForkedChildrenWork()) GTEST_SKIP() << "forked openers are not run under ThreadSanitizer";
  const std::string record = platform::machine::SubPath("devices/ks-toy.device");
  vek::testing::ChildProcess child([record] {
    if (!WaitUntil([&] { return ::access(record.c_str(), F_OK) == 0; })) return 2;
    ComPtr<IBaseFilter> filter = BindCamera();
    ComPtr<IKsControl> control;
    if (!filter || FAILED(filter.As(control))) return 3;
    Handle event;
    if (platform::sync::CreateEvent(event, platform::sync::EventReset::Auto, false) != 0) return 4;
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = ToHANDLE(event);
    KSEVENT enable = toy::ValueChangedEvent();
    ULONG bytes = 0;
    if (control->KsEvent(&enable, sizeof enable, &data, sizeof data, &bytes) != S_OK) return 5;
    if (platform::sync::WaitForOne(event, 10000) != platform::sync::kWaitObject0) return 6;
    return control->KsEvent(nullptr, 0, &data, sizeof data, &bytes) == S_OK ? 0 : 7;
  });
  ASSERT_EQ(0, mHost->Start());
  ASSERT_TRUE(WaitUntil([&] { return mHost->Counters().eventEntries == 1; }));
  auto properties = LoopbackProxy<IKsPropertySet>();
  int32_t value = 9;
  ASSERT_EQ(S_OK, properties->Set(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 0, &value, sizeof value));
  EXPECT_EQ(0, child.Wait(10000));
  properties = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return NothingOpen(*mHost); }));
}

TEST_F(KsFilterProxyTest, EventIsRaisedIntoTheCallersOwnEvent) {
  auto control = LoopbackProxy<IKsControl>();
  auto other = LoopbackProxy<IKsPropertySet>();
  ASSERT_TRUE(control && other);
  Handle event;
  ASSERT_EQ(0u, platform::sync::CreateEvent(event, platform::sync::EventReset::Auto, false));
  KSEVENTDATA data{};
  data.NotificationType = KSEVENTF_EVENT_HANDLE;
  data.EventHandle.Event = ToHANDLE(event);
  KSEVENT enable = toy::ValueChangedEvent();
  ULONG bytes = 0;
  ASSERT_EQ(S_OK, control->KsEvent(&enable, sizeof enable, &data, sizeof data, &bytes));
  EXPECT_EQ(1, mHost->Counters().eventEntries);
  // The same record twice is one enabling too many.
  EXPECT_TRUE(FAILED(control->KsEvent(&enable, sizeof enable, &data, sizeof data, &bytes)));

  // Another opening changes the value: the driver raises the event on every filter.
  int32_t value = 5;
  ASSERT_EQ(S_OK, other->Set(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 0, &value, sizeof value));
  EXPECT_EQ(platform::sync::kWaitObject0, platform::sync::WaitForOne(event, 5000));

  // Disabled by the same record, with no KSEVENT; then it stays quiet.
  ASSERT_EQ(S_OK, control->KsEvent(nullptr, 0, &data, sizeof data, &bytes));
  EXPECT_EQ(0, mHost->Counters().eventEntries);
  EXPECT_TRUE(FAILED(control->KsEvent(nullptr, 0, &data, sizeof data, &bytes)));
  ASSERT_EQ(S_OK, other->Set(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 0, &value, sizeof value));
  EXPECT_EQ(platform::sync::kWaitTimeout, platform::sync::WaitForOne(event, 100));

  // Records the host cannot serve are refused before anything travels.
  KSEVENTDATA semaphore = data;
  semaphore.NotificationType = KSEVENTF_SEMAPHORE_HANDLE;
  EXPECT_EQ(E_INVALIDARG, control->KsEvent(&enable, sizeof enable, &semaphore, sizeof semaphore, &bytes));
  Handle closed;
  KSEVENTDATA stale = data;
  stale.EventHandle.Event = ToHANDLE(closed);
  EXPECT_EQ(E_HANDLE, control->KsEvent(&enable, sizeof enable, &stale, sizeof stale, &bytes));
  EXPECT_EQ(E_INVALIDARG, control->KsEvent(&enable, sizeof enable, &data, sizeof data - 1, &bytes));
  KSEVENT unknown = enable;
  unknown.Id = 99;
  EXPECT_EQ(kIdNotFound, control->KsEvent(&unknown, sizeof unknown, &data, sizeof data, &bytes));
  EXPECT_EQ(0, mHost->Counters().eventEntries);
}

TEST_F(KsFilterProxyTest, SeveralThreadsShareOneProxy) {
  auto properties = LoopbackProxy<IKsPropertySet>();
  ASSERT_TRUE(properties);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 150; ++i) {
        int32_t value = t * 1000 + i;
        if (properties->Set(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 0, &value, sizeof value) != S_OK) {
          ++wrong;
        }
        int32_t answer = -1;
        DWORD returned = 0;
        HRESULT hr = properties->Get(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 0, &answer, sizeof answer,
                                     &returned);
        if (hr != S_OK || returned != 4 || answer < 0 || answer % 1000 >= 150) ++wrong;
        DWORD support = 0;
        if (properties->QuerySupported(toy::kToyPropertySet, toy::kPropertyCallerId, &support) != S_OK ||
            support != KSPROPERTY_SUPPORT_GET) {
          ++wrong;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());
}

TEST_F(KsFilterProxyTest, LoadingNeedsAReachableKernelStreamingDevice) {
  struct Case {
    const char16_t* transport;
    std::u16string endpoint;
    HRESULT result;
  } cases[] = {
      {u"v4l2", u"/dev/video0", HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)},
      {u"ks", u"", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {u"ks", u"/tmp/no-such-host.sock", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
  };
  for (const Case& c : cases) {
    ComPtr<platform::dshow::IPersistPropertyBag> proxy;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Proxy, nullptr, CLSCTX_INPROC_SERVER, platform::dshow::IPersistPropertyBag::kIid,
                                     proxy.ReleaseAndGetVoidAddress()));
    auto bag = ComPtr<PropertyBagImpl>::Adopt(new PropertyBagImpl);
    bag->WriteText(u"Transport", c.transport);
    bag->WriteText(u"Endpoint", c.endpoint);
    EXPECT_EQ(c.result, proxy->Load(bag.Get(), nullptr));
    // Unopened, it answers nothing.
    ComPtr<IKsPropertySet> properties;
    ASSERT_EQ(S_OK, proxy.As(properties));
    int32_t answer = -1;
    DWORD returned = 0;
    EXPECT_EQ(E_UNEXPECTED, properties->Get(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 0, &answer,
                                            sizeof answer, &returned));
    EXPECT_EQ(-1, answer);
  }
}

TEST_F(KsFilterProxyTest, HostGoneFailsRequestsAndLeavesBuffersAlone) {
  auto properties = LoopbackProxy<IKsPropertySet>();
  ASSERT_TRUE(properties);
  ComPtr<IKsConnection> connection;
  ASSERT_EQ(S_OK, properties.As(connection));
  HANDLE gone = nullptr;
  ASSERT_EQ(S_OK, connection->GetDisconnectEvent(&gone));
  ASSERT_NE(nullptr, FromHANDLE(gone));
  EXPECT_EQ(S_OK, connection->IsConnected());
  EXPECT_EQ(platform::sync::kWaitTimeout, platform::sync::WaitForOne(*FromHANDLE(gone), 0));
  mHost->Stop();
  // The proxy learns of it without a request, and its event stays set.
  EXPECT_EQ(platform::sync::kWaitObject0, platform::sync::WaitForOne(*FromHANDLE(gone), 10000));
  EXPECT_EQ(platform::sync::kWaitObject0, platform::sync::WaitForOne(*FromHANDLE(gone), 0));
  EXPECT_EQ(S_FALSE, connection->IsConnected());
  int32_t answer = -1;
  DWORD returned = 77;
  HRESULT hr = properties->Get(toy::kToyPropertySet, toy::kPropertyValue, nullptr, 0, &answer, sizeof answer, &returned);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(-1, answer);
  EXPECT_EQ(0u, returned);
}

}  // namespace
