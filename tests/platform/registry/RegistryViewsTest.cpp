#include "RegistryTestSupport.h"

namespace platform::registry::testing {
namespace {

using ViewsTest = RegistryTest;

TEST_F(ViewsTest, MachineSoftwareHasTwoSeparateViews) {
  Key key32, key64;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Vek\\LumoraVistaro", key32, KEY_WOW64_32KEY), ERROR_SUCCESS);
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Vek\\LumoraVistaro", key64, KEY_WOW64_64KEY), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key32, u"BackgroundURI", u"thirty-two"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key64, u"BackgroundURI", u"sixty-four"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(key32, u"BackgroundURI"), u"thirty-two");
  EXPECT_EQ(GetString(key64, u"BackgroundURI"), u"sixty-four");

  // The 32-bit view is the Wow6432Node branch as the 64-bit view sees it.
  Key node;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\Vek\\LumoraVistaro", node,
                 KEY_READ | KEY_WOW64_64KEY),
            ERROR_SUCCESS);
  EXPECT_EQ(GetString(node, u"BackgroundURI"), u"thirty-two");
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\Vek\\LumoraVistaro", node,
                 KEY_READ | KEY_WOW64_32KEY),
            ERROR_SUCCESS);
  EXPECT_EQ(GetString(node, u"BackgroundURI"), u"thirty-two");

  // Opening Software itself in the 32-bit view lands in the node, relative opens stay there.
  Key software, vek;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software", software, KEY_READ | KEY_WOW64_32KEY), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(software), std::vector<std::u16string>{u"Vek"});
  ASSERT_EQ(Open(software, u"Vek\\LumoraVistaro", vek, KEY_READ), ERROR_SUCCESS);
  EXPECT_EQ(GetString(vek, u"BackgroundURI"), u"thirty-two");
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software", software, KEY_READ | KEY_WOW64_64KEY), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(software), (std::vector<std::u16string>{u"Vek", u"Wow6432Node"}));

  // Outside Software there is one view.
  Key system;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"System\\Shared", system, KEY_WOW64_32KEY), ERROR_SUCCESS);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"System\\Shared", system, KEY_READ | KEY_WOW64_64KEY), ERROR_SUCCESS);

  // Deletion follows the view too.
  EXPECT_EQ(RegDeleteKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Vek\\LumoraVistaro", KEY_WOW64_32KEY), ERROR_SUCCESS);
  EXPECT_EQ(GetString(key64, u"BackgroundURI"), u"sixty-four");
}

TEST_F(ViewsTest, UserSoftwareIsOneView) {
  Key key32, key64;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Vek\\LumoraVistaro", key32, KEY_WOW64_32KEY), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key32, u"Quality", 80), ERROR_SUCCESS);
  ASSERT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Vek\\LumoraVistaro", key64, KEY_READ | KEY_WOW64_64KEY),
            ERROR_SUCCESS);
  uint32_t value = 0, size = 4;
  ASSERT_EQ(RegQueryValueEx(key64, u"Quality", nullptr, &value, &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 80u);
  Key node;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, u"Software\\Wow6432Node", node), ERROR_FILE_NOT_FOUND);
}

TEST_F(ViewsTest, DefaultViewAppliesWhenNoneIsNamed) {
  Key key;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Vek", key, KEY_WOW64_32KEY), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, u"InstallCommon", u"/opt/vek/common"), ERROR_SUCCESS);
  EXPECT_EQ(DefaultView(), View::Bits64);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Vek", key), ERROR_FILE_NOT_FOUND);
  SetDefaultView(View::Bits32);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Vek", key), ERROR_SUCCESS);
  EXPECT_EQ(GetString(key, u"InstallCommon"), u"/opt/vek/common");
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Vek", key, KEY_READ | KEY_WOW64_64KEY), ERROR_FILE_NOT_FOUND);
  SetDefaultView(View::Bits64);
}

TEST_F(ViewsTest, AKeyOpenedInTheOtherViewIsTheOneItsHandleDeletes) {
  Key key32, key64;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Vek\\Dlls", key32, KEY_WOW64_32KEY), ERROR_SUCCESS);
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Vek\\Dlls", key64, KEY_WOW64_64KEY), ERROR_SUCCESS);
  // A 32-bit program (as the removal is) deletes the 64-bit key through a handle to it (the key,
  // or what it holds), by both calls that take the handle's own key; the 32-bit twin stays.
  SetDefaultView(View::Bits32);
  for (const bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "RegDeleteTree" : "SHDeleteKey");
    Key wide, left;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Vek\\Dlls", wide, KEY_WOW64_64KEY), ERROR_SUCCESS);
    ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Vek", wide, KEY_ALL_ACCESS | KEY_WOW64_64KEY), ERROR_SUCCESS);
    EXPECT_EQ(tree ? RegDeleteTree(wide, u"") : SHDeleteKey(wide, u""), ERROR_SUCCESS);
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Vek\\Dlls", left, KEY_READ | KEY_WOW64_64KEY), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Vek\\Dlls", left, KEY_READ | KEY_WOW64_32KEY), ERROR_SUCCESS);
    if (tree) {
      EXPECT_EQ(SubKeys(wide), std::vector<std::u16string>{});
    }
  }
  SetDefaultView(View::Bits64);
}

TEST_F(ViewsTest, ClassesRootIsTheMachineClassesKey) {
  Key clsid32, clsid64, ext, viaMachine;
  const std::u16string id = u"CLSID\\{778ABFB2-E87B-48A2-8D33-675150FCF8A2}";
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, id, clsid32, KEY_WOW64_32KEY), ERROR_SUCCESS);
  ASSERT_EQ(SetString(clsid32, u"", u"32-bit server"), ERROR_SUCCESS);
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, id, clsid64, KEY_WOW64_64KEY), ERROR_SUCCESS);
  ASSERT_EQ(SetString(clsid64, u"", u"64-bit server"), ERROR_SUCCESS);
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Wow6432Node\\" + id, viaMachine, KEY_READ | KEY_WOW64_64KEY),
            ERROR_SUCCESS);
  EXPECT_EQ(GetString(viaMachine, u""), u"32-bit server");
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Classes\\" + id, viaMachine, KEY_READ | KEY_WOW64_64KEY),
            ERROR_SUCCESS);
  EXPECT_EQ(GetString(viaMachine, u""), u"64-bit server");

  // File types are shared between the views.
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, u".lmav", ext, KEY_WOW64_32KEY), ERROR_SUCCESS);
  EXPECT_EQ(Open(HKEY_CLASSES_ROOT, u".lmav", ext, KEY_READ | KEY_WOW64_64KEY), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(HKEY_CLASSES_ROOT), (std::vector<std::u16string>{u".lmav", u"CLSID", u"Wow6432Node"}));
}

}  // namespace
}  // namespace platform::registry::testing
