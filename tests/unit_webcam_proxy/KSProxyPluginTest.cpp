#include "platform/com/ClassTable.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/TaskMemory.h"
#include "platform/dialog/PropertyFrame.h"
#include "platform/dl/DynamicLibrary.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "tests/support/LastActive.h"
#include "tests/support/ScopedHeadlessUi.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "vek/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

using namespace platform::com;
using namespace platform::registry;
using vek::testing::ScopedHeadlessUi;

constexpr CLSID kPageClsid = MakeGuid("1AA6220F-E965-41C1-BE79-5F5E0BD737CA");

class Camera : public ComObject<IUnknown> {};

// Local time as fourteen digits, made here independently of the library.
std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return text;
}

// Every key and value under a root, as text, to compare the registry before and after.
void Dump(HKEY inKey, const std::string& inPath, std::string& ioText) {
  for (uint32_t i = 0;; ++i) {
    char16_t name[512];
    uint32_t length = 512;
    uint32_t type = 0;
    static unsigned char data[65536];
    uint32_t size = sizeof data;
    if (RegEnumValue(inKey, i, name, &length, &type, data, &size) != ERROR_SUCCESS) break;
    ioText += inPath + ":" + ToUtf8(std::u16string(name, length)) + "=" + std::to_string(type) + ":" +
              std::string(reinterpret_cast<char*>(data), size) + "\n";
  }
  for (uint32_t i = 0;; ++i) {
    char16_t name[512];
    uint32_t length = 512;
    if (RegEnumKeyEx(inKey, i, name, &length) != ERROR_SUCCESS) break;
    const std::u16string sub(name, length);
    HKEY child = nullptr;
    if (RegOpenKeyEx(inKey, sub, 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
    Dump(child, inPath + "\\" + ToUtf8(sub), ioText);
    RegCloseKey(child);
  }
}

std::string DumpRegistry() {
  std::string text;
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    HKEY machine = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"", 0, KEY_READ | view, &machine) == ERROR_SUCCESS) {
      Dump(machine, "HKLM" + std::to_string(view), text);
      RegCloseKey(machine);
    }
  }
  HKEY user = nullptr;
  if (RegOpenCurrentUser(KEY_READ, &user) == ERROR_SUCCESS) {
    Dump(user, "HKCU", text);
    RegCloseKey(user);
  }
  return text;
}

class KSProxyPluginTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::u16string path = ToUtf16(PLUGIN_PATH);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidToWideString(kPageClsid) + u"\\InprocServer32", {}, 0,
                             KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, u"", REG_SZ, path.c_str(), static_cast<uint32_t>((path.size() + 1) * 2)), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // The settings program of the launch entry: it leaves a file behind.
  void InstallSettingsProgram() {
    const std::string command = "/bin/sh -c \"echo started > " + mFolder.File("settings") + "\"";
    ASSERT_TRUE(vek::RegistryWriteString(3, "Software\\Vek\\SmartLaunch\\VistaroSettingsForced\\", command.c_str(), 1));
  }

  bool SettingsStarted() {
    for (int i = 0; i < 500; ++i) {
      if (mFolder.Read("settings") == "started\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mFolder;
};

// Asking for the camera's properties: the frame leaves the screen and ends as OK at once, the time
// of the request is recorded and the settings program starts; without the launch entry the frame
// still closes and the time is still recorded.
TEST_F(KSProxyPluginTest, ThePageClosesItsFrameRecordsTheRequestAndStartsTheSettings) {
  for (const bool entry : {true, false}) {
    SCOPED_TRACE(entry ? "with the launch entry" : "without it");
    ScopedHeadlessUi ui;
    std::remove(mFolder.File("settings").c_str());
    vek::RegistryDeleteTree(3, "Software\\Vek\\SmartLaunch\\VistaroSettingsForced", nullptr, 1);
    if (entry) InstallSettingsProgram();
    auto camera = ComPtr<Camera>::Adopt(new Camera);
    IUnknown* objects[1] = {camera.Get()};
    const std::string before = Now();
    ASSERT_EQ(platform::dialog::OleCreatePropertyFrame(nullptr, 0, 0, u"Lumora Vistaro", 1, objects, 1, &kPageClsid, 0,
                                                       0, nullptr),
              S_OK);
    const std::string after = Now();

    const auto moves = ui.Lines("move");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NE(moves[0].find("\"rect\":[-5000,-5000,0,0]"), std::string::npos);
    EXPECT_TRUE(ui.Lines("action").empty());  // nobody pressed a button
    ASSERT_EQ(ui.Lines("end").size(), 1u);
    EXPECT_EQ(ScopedHeadlessUi::Number(ui.Lines("end")[0], "result"), 1);

    const std::string lastActive = vek::testing::ReadLastActive();
    ASSERT_EQ(lastActive.size(), 14u) << lastActive;
    EXPECT_EQ(lastActive.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_LE(before, lastActive);
    EXPECT_LE(lastActive, after);
    if (entry) {
      EXPECT_TRUE(SettingsStarted());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_EQ(mFolder.Read("settings"), "");
    }
  }
}

TEST_F(KSProxyPluginTest, TheRegistrationExportsSucceedAndChangeNothing) {
  platform::dl::DynamicLibrary plugin;
  ASSERT_TRUE(plugin.Open(PLUGIN_PATH)) << plugin.LastError();
  using Export = HRESULT (*)();
  const auto registerServer = plugin.Function<Export>("DllRegisterServer");
  const auto unregisterServer = plugin.Function<Export>("DllUnregisterServer");
  ASSERT_NE(registerServer, nullptr);
  ASSERT_NE(unregisterServer, nullptr);
  ASSERT_NE(plugin.Symbol("DllGetClassObject"), nullptr);
  ASSERT_NE(plugin.Symbol("DllCanUnloadNow"), nullptr);
  ASSERT_NE(plugin.Symbol("DllMain"), nullptr);
  const std::string before = DumpRegistry();
  EXPECT_EQ(registerServer(), S_OK);
  EXPECT_EQ(DumpRegistry(), before);
  EXPECT_EQ(unregisterServer(), S_OK);
  EXPECT_EQ(DumpRegistry(), before);
}

// The class object makes pages, also as part of an outer object; an unknown class is refused, and
// the library may unload once nothing of it is alive.
TEST_F(KSProxyPluginTest, TheClassObjectMakesThePageOnly) {
  platform::dl::DynamicLibrary plugin;
  ASSERT_TRUE(plugin.Open(PLUGIN_PATH));
  const auto getClassObject = plugin.Function<HRESULT (*)(REFCLSID, REFIID, void**)>("DllGetClassObject");
  const auto canUnloadNow = plugin.Function<HRESULT (*)()>("DllCanUnloadNow");
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(getClassObject(MakeGuid("0B0C2E61-7A31-4F43-9A11-3C51D1E0A0F1"), IID_IClassFactory,
                           factory.ReleaseAndGetVoidAddress()),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(getClassObject(kPageClsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddress()), S_OK);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  {
    ComPtr<platform::dialog::IPropertyPage> page;
    ASSERT_EQ(factory->CreateInstance(nullptr, platform::dialog::IID_IPropertyPage, page.ReleaseAndGetVoidAddress()), S_OK);
    platform::dialog::PROPPAGEINFO info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"");
    CoTaskMemFree(info.pszTitle);
  }
  factory.Reset();
  EXPECT_EQ(canUnloadNow(), S_OK);
}

}  // namespace
