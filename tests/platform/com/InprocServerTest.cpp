#include "platform/com/ClassTable.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/InprocServer.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "tests/platform/com/InprocServerFixture.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/ScopedThrowAwayUser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace platform::com {
namespace {

using namespace platform::registry;

// Registers inPath as the server of inClsid, as an installation does.
void RegisterServer(REFCLSID inClsid, const std::string& inPath) {
  HKEY key = nullptr;
  const std::u16string name = u"CLSID\\" + GuidToWideString(inClsid) + u"\\InprocServer32";
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, name, {}, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
  const std::u16string path = ToUtf16(inPath);
  ASSERT_EQ(RegSetValueEx(key, u"", REG_SZ, path.c_str(), static_cast<uint32_t>((path.size() + 1) * 2)), ERROR_SUCCESS);
  RegCloseKey(key);
}

class InprocServerTest : public ::testing::Test {
protected:
  vek::testing::ScopedMachineRoot mRoot;
};

// The outer object of an aggregate: it holds the inner's non-delegating IUnknown and hands out
// the inner's interfaces as its own.
class Outer : public ComObject<IUnknown> {
public:
  HRESULT QueryInterface(REFIID inIid, void** outObject) override {
    if (inIid == IidOf<IProbe> && mInner) return mInner->QueryInterface(inIid, outObject);
    return ComObject<IUnknown>::QueryInterface(inIid, outObject);
  }
  ComPtr<IUnknown> mInner;
};

TEST_F(InprocServerTest, ARegisteredServerCreatesItsClassAlsoAggregated) {
  RegisterServer(kProbeClsid, INPROC_FIXTURE_PATH);
  ComPtr<IProbe> probe;
  ASSERT_EQ(CoCreateInstanceAs(kProbeClsid, probe.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(probe->Answer(), kProbeAnswer);

  // Aggregated: only the inner IUnknown may be asked for; the inner's interfaces answer for the
  // outer object.
  ComPtr<Outer> outer = ComPtr<Outer>::Adopt(new Outer);
  void* refused = reinterpret_cast<void*>(1);
  EXPECT_TRUE(FAILED(CoCreateInstance(kProbeClsid, outer.Get(), CLSCTX_INPROC_SERVER, IidOf<IProbe>, &refused)));
  EXPECT_EQ(refused, nullptr);
  ASSERT_EQ(CoCreateInstance(kProbeClsid, outer.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             outer->mInner.ReleaseAndGetVoidAddress()),
            S_OK);
  {
    ComPtr<IProbe> inner;
    ASSERT_EQ(outer->QueryInterface(IidOf<IProbe>, inner.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(inner->Answer(), kProbeAnswer);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, identity.ReleaseAndGetVoidAddress()), S_OK);
    EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(outer.Get()));
  }
  outer->mInner.Reset();
}

TEST_F(InprocServerTest, TheInProcessTableComesFirst) {
  RegisterServer(kProbeClsid, INPROC_FIXTURE_PATH);
  ScopedClassRegistration table(kProbeClsid, [](REFIID, void**) { return E_ACCESSDENIED; });
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kProbeClsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IProbe>, &object), E_ACCESSDENIED);
}

TEST_F(InprocServerTest, ServersThatCannotServeGiveTheirCodes) {
  const CLSID other = MakeGuid("5E1A7C02-0000-4000-8000-00000000C0FF");
  struct Case {
    const char* mPath;  // null: no registration
    CLSID mClsid;
    DWORD mContext;
    HRESULT mExpected;
  } cases[] = {
      {nullptr, kProbeClsid, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {INPROC_FIXTURE_PATH, kProbeClsid, CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {INPROC_FIXTURE_PATH, kProbeClsid, CLSCTX_INPROC_HANDLER, REGDB_E_CLASSNOTREG},
      {"libVekInprocFixture.so", kProbeClsid, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {"/nonexistent/libServer.so", kProbeClsid, CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
      {DL_FIXTURE_PATH, kProbeClsid, CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
      {INPROC_FIXTURE_PATH, other, CLSCTX_INPROC_SERVER, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mPath ? c.mPath : "(none)");
    vek::testing::ScopedMachineRoot root;
    if (c.mPath != nullptr) RegisterServer(c.mClsid, c.mPath);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(c.mClsid, nullptr, c.mContext, IidOf<IProbe>, &object), c.mExpected);
    EXPECT_EQ(object, nullptr);
  }
}

// A server recorded by class id runs with the rights of whoever creates the class, root included:
// a library in a member's folder is refused, not loaded.
TEST_F(InprocServerTest, AServerAnotherUserCouldChangeIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's files need root";
  vek::testing::ScopedThrowAwayUser member;
  if (!member.IsValid()) GTEST_SKIP() << member.Why();
  vek::testing::ScopedTempFolder folder;
  const std::string home = folder.MakeFolder("home");
  const std::string server = home + "/libServer.so";
  std::filesystem::copy_file(INPROC_FIXTURE_PATH, server);
  ASSERT_EQ(chown(home.c_str(), member.User(), member.Group()), 0);
  RegisterServer(kProbeClsid, server);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kProbeClsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IProbe>, &object), E_ACCESSDENIED);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
}  // namespace platform::com
