#include "RegistryTestSupport.h"

namespace platform::registry::testing {
namespace {

using KeysTest = RegistryTest;

TEST_F(KeysTest, CreateOpenAndDisposition) {
  Key key;
  uint32_t disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Vek\\Test", u"Dioramix", 0,
                           KEY_ALL_ACCESS, key.Out(), &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"SOFTWARE\\vek\\TEST\\", {}, 0, KEY_ALL_ACCESS,
                           key.Out(), &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

  Key opened;
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"software\\VEK\\test", opened), ERROR_SUCCESS);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Vek\\Missing", opened), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(static_cast<HKEY>(opened), nullptr);

  // A key keeps the spelling it was created with, and a relative open finds it.
  Key vek;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\VEK", vek), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(vek), std::vector<std::u16string>{u"Test"});
  EXPECT_EQ(Open(vek, u"tEsT", opened), ERROR_SUCCESS);
  EXPECT_EQ(Open(vek, u"", opened), ERROR_SUCCESS);
}

TEST_F(KeysTest, EnumerationOrderAndBuffers) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Order", key), ERROR_SUCCESS);
  for (auto name : {u"beta", u"Alpha", u"gamma", u"ALPHA2"}) {
    Key child;
    ASSERT_EQ(Create(key, name, child), ERROR_SUCCESS);
  }
  EXPECT_EQ(SubKeys(key), (std::vector<std::u16string>{u"Alpha", u"ALPHA2", u"beta", u"gamma"}));

  // Values come in the order they were first set; rewriting one keeps its place.
  ASSERT_EQ(SetDword(key, u"z", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, u"a", 2), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, u"m", 3), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, u"Z", u"again"), ERROR_SUCCESS);
  std::vector<std::u16string> names;
  for (uint32_t i = 0;; ++i) {
    char16_t name[16];
    uint32_t length = 16;
    uint32_t type = 0;
    const LSTATUS rc = RegEnumValue(key, i, name, &length, &type, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    names.emplace_back(name, length);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"z", u"a", u"m"}));

  // Too small a name buffer: more data with the length needed; past the end: no more items.
  char16_t small[5];
  uint32_t length = 5;
  EXPECT_EQ(RegEnumKeyEx(key, 1, small, &length), ERROR_MORE_DATA);
  EXPECT_EQ(length, 6u);
  length = 7;
  char16_t exact[7];
  EXPECT_EQ(RegEnumKeyEx(key, 1, exact, &length), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(exact), u"ALPHA2");
  EXPECT_EQ(RegEnumKeyEx(key, 4, exact, &length), ERROR_NO_MORE_ITEMS);
  uint32_t data = 0, size = 2;
  length = 7;
  EXPECT_EQ(RegEnumValue(key, 1, exact, &length, nullptr, &data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
}

TEST_F(KeysTest, QueryInfoCountsAndLongestNames) {
  Key key, child;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Info", key), ERROR_SUCCESS);
  ASSERT_EQ(Create(key, u"short", child), ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyEx(key, u"a-longer-name", u"Class", 0, KEY_ALL_ACCESS, child.Out(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, u"Name", u"0123456789"), ERROR_SUCCESS);  // 22 bytes
  ASSERT_EQ(SetDword(key, u"LongestValueName", 7), ERROR_SUCCESS);
  KeyInfo info;
  ASSERT_EQ(RegQueryInfoKey(key, &info), ERROR_SUCCESS);
  EXPECT_EQ(info.mSubKeys, 2u);
  EXPECT_EQ(info.mMaxSubKeyLength, 13u);
  EXPECT_EQ(info.mMaxClassLength, 5u);
  EXPECT_EQ(info.mValues, 2u);
  EXPECT_EQ(info.mMaxValueNameLength, 16u);
  EXPECT_EQ(info.mMaxValueLength, 22u);
  EXPECT_GT(info.mLastWriteTime, 116444736000000000ULL);  // after 1970

  // The machine hive's root exists before anything was written to a fresh root's user hive.
  vek::testing::ScopedMachineRoot fresh;
  ASSERT_EQ(RegQueryInfoKey(HKEY_CURRENT_USER, &info), ERROR_SUCCESS);
  EXPECT_EQ(info.mSubKeys, 0u);
}

TEST_F(KeysTest, DeletionRules) {
  Key key, child, grandchild;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Del\\Tree\\Leaf", grandchild), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(grandchild, u"v", 1), ERROR_SUCCESS);
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Del", key, KEY_ALL_ACCESS), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteKey(key, u"Tree"), ERROR_ACCESS_DENIED);  // has a sub-key
  EXPECT_EQ(RegDeleteKey(key, u"Nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SHDeleteKey(key, u"Nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SHDeleteKey(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);  // a hive's root stays

  ASSERT_EQ(SHDeleteKey(key, u"TREE"), ERROR_SUCCESS);
  EXPECT_EQ(Open(key, u"Tree", child), ERROR_FILE_NOT_FOUND);
  // A handle to a deleted key reports it, also after a key of that name comes back.
  EXPECT_EQ(SetDword(grandchild, u"v", 2), ERROR_KEY_DELETED);
  Key again;
  ASSERT_EQ(Create(key, u"Tree\\Leaf", again), ERROR_SUCCESS);
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueEx(grandchild, u"v", nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegQueryValueEx(again, u"v", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);

  // RegDeleteTree with no name empties the key and keeps it.
  ASSERT_EQ(SetDword(key, u"kept?", 1), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteTree(key, u""), ERROR_SUCCESS);
  KeyInfo info;
  ASSERT_EQ(RegQueryInfoKey(key, &info), ERROR_SUCCESS);
  EXPECT_EQ(info.mSubKeys + info.mValues, 0u);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Del", child), ERROR_SUCCESS);
  // The open handle of a key deleted by its own name.
  ASSERT_EQ(SHDeleteKey(key, u""), ERROR_SUCCESS);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Del", child), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Create(key, u"Child", child), ERROR_KEY_DELETED);
}

struct BadName {
  const char* mWhat;
  std::u16string mPath;
  LSTATUS mExpected;
};

TEST_F(KeysTest, BadKeyNamesAreRefusedAndCreateNothing) {
  const std::vector<BadName> cases = {
      {"leading backslash", u"\\Software\\X", ERROR_BAD_PATHNAME},
      {"empty component", u"Software\\\\X", ERROR_BAD_PATHNAME},
      {"component over 255", u"Software\\" + std::u16string(256, u'k'), ERROR_INVALID_PARAMETER},
      {"control character", u"Software\\A\tB", ERROR_INVALID_PARAMETER},
      {"embedded NUL", std::u16string(u"Software\\A\0B", 12), ERROR_INVALID_PARAMETER},
  };
  std::u16string deep = u"Software";
  for (int i = 0; i < 512; ++i) deep += u"\\d";
  Key key;
  for (const auto& c : cases) {
    EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, c.mPath, key), c.mExpected) << c.mWhat;
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, c.mPath, key), c.mExpected) << c.mWhat;
  }
  EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, deep, key), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"", key), ERROR_SUCCESS);
  EXPECT_TRUE(SubKeys(key).empty());

  // The longest names allowed do work; value names may hold backslashes.
  EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\" + std::u16string(255, u'k'), key), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(key, std::u16string(kMaxValueNameLength, u'v'), 1), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(key, std::u16string(kMaxValueNameLength + 1, u'v'), 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetDword(key, std::u16string(u"a\0b", 3), 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetDword(key, u"a\\b", 1), ERROR_SUCCESS);
}

TEST_F(KeysTest, HandlesAndAccessRights) {
  Key key, readOnly, child;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Rights", key), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, u"v", 5), ERROR_SUCCESS);

  uint32_t size = 4, value = 0;
  EXPECT_EQ(RegQueryValueEx(nullptr, u"v", nullptr, &value, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueEx(reinterpret_cast<HKEY>(uintptr_t{0x1234}), u"v", nullptr, &value, &size),
            ERROR_INVALID_HANDLE);
  HKEY closed = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software\\Rights", 0, KEY_READ, &closed), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueEx(closed, u"v", nullptr, &value, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY,
                         child.Out()),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);

  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Rights", readOnly, KEY_READ), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(readOnly, u"v", 6), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValue(readOnly, u"v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Create(readOnly, u"Sub", child), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegQueryValueEx(readOnly, u"v", nullptr, &value, &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 5u);

  Key writeOnly;
  ASSERT_EQ(Open(HKEY_LOCAL_MACHINE, u"Software\\Rights", writeOnly, KEY_SET_VALUE), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(writeOnly, u"v", nullptr, &value, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetDword(writeOnly, u"v", 6), ERROR_SUCCESS);
  char16_t name[8];
  uint32_t length = 8;
  EXPECT_EQ(RegEnumKeyEx(writeOnly, 0, name, &length), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace platform::registry::testing
