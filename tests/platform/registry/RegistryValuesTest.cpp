#include "RegistryTestSupport.h"

#include "platform/registry/WideText.h"

#include <sqlite3.h>

#include <cstdlib>
#include <iterator>

namespace platform::registry::testing {
namespace {

using ValuesTest = RegistryTest;

std::string Bytes(std::initializer_list<uint8_t> inBytes) { return std::string(inBytes.begin(), inBytes.end()); }

std::string Utf16Bytes(std::u16string_view inText) {
  return std::string(reinterpret_cast<const char*>(inText.data()), inText.size() * 2);
}

TEST_F(ValuesTest, EveryTypeRoundTripsByteForByte) {
  struct Case {
    std::u16string mName;
    uint32_t mType;
    std::string mData;
  };
  const std::vector<Case> cases = {
      {u"", REG_SZ, Utf16Bytes(std::u16string_view(u"default", 8))},
      {u"Text", REG_SZ, Utf16Bytes(std::u16string_view(u"Gr\u00fc\u00dfe \U0001F600", 9))},
      {u"Path", REG_EXPAND_SZ, Utf16Bytes(std::u16string_view(u"%HOME%\\x", 9))},
      {u"List", REG_MULTI_SZ, Utf16Bytes(std::u16string_view(u"a\0bc\0\0", 6))},
      {u"Number", REG_DWORD, Bytes({0x78, 0x56, 0x34, 0x12})},
      {u"Big", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {u"Blob", REG_BINARY, Bytes({0, 0xFF, 0x10})},
      {u"Empty", REG_BINARY, std::string()},
      {u"Odd type", 0x1234, Bytes({9})},
  };
  Key key;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Types", key), ERROR_SUCCESS);
  for (const auto& c : cases)
    ASSERT_EQ(RegSetValueEx(key, c.mName, c.mType, c.mData.data(), static_cast<uint32_t>(c.mData.size())),
              ERROR_SUCCESS);
  for (const auto& c : cases) {
    char buffer[64] = {};
    uint32_t size = sizeof buffer;
    uint32_t type = 0;
    ASSERT_EQ(RegQueryValueEx(key, c.mName, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.mType);
    EXPECT_EQ(std::string(buffer, size), c.mData);
  }
  // A string with non-ASCII characters keeps exactly its UTF-16 units and one terminator.
  ASSERT_EQ(SetString(key, u"Umlaut", u"\u00e4\u20ac"), ERROR_SUCCESS);
  uint32_t size = 0;
  ASSERT_EQ(RegQueryValueEx(key, u"UMLAUT", nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(RegDeleteValue(key, u"umlaut"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(key, u"umlaut"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueEx(key, u"Umlaut", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(ValuesTest, SmallBuffersGiveMoreDataAndTheSize) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Sizes", key), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, u"Name", u"abcdef"), ERROR_SUCCESS);  // 14 bytes
  char buffer[14];
  uint32_t size = 0;
  uint32_t type = 0;
  EXPECT_EQ(RegQueryValueEx(key, u"Name", &type, nullptr, &size), ERROR_SUCCESS);  // size only
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(type, REG_SZ);
  size = 13;
  EXPECT_EQ(RegQueryValueEx(key, u"Name", &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 14u);
  size = 14;
  EXPECT_EQ(RegQueryValueEx(key, u"Name", &type, buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, u"Name", &type, buffer, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueEx(key, u"Other", &type, buffer, &size), ERROR_FILE_NOT_FOUND);

  size = 3;
  EXPECT_EQ(RegGetValue(key, {}, u"Name", RRF_RT_REG_SZ, nullptr, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 14u);
}

TEST_F(ValuesTest, BadDataIsRefused) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, u"Software\\Bad", key), ERROR_SUCCESS);
  const uint8_t three[3] = {1, 2, 3};
  EXPECT_EQ(RegSetValueEx(key, u"d", REG_DWORD, three, 3), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key, u"q", REG_QWORD, three, 3), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key, u"n", REG_BINARY, nullptr, 3), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key, u"big", REG_BINARY, three, kMaxValueSize + 1), ERROR_INVALID_PARAMETER);
  KeyInfo info;
  ASSERT_EQ(RegQueryInfoKey(key, &info), ERROR_SUCCESS);
  EXPECT_EQ(info.mValues, 0u);
}

// A value longer than its type may be, put into a hive by other means (a user's own hive is theirs
// to write), is refused with a status whenever its data or size is asked, and is never loaded; its
// name is still listed and the values around it read as before.
TEST_F(ValuesTest, ValuesBeyondTheirTypesCapAreRefusedOnRead) {
  Key key;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Caps", key), ERROR_SUCCESS);
  const uint8_t one[8] = {1};
  const struct {
    const char16_t* name;
    uint32_t type;
    uint32_t written;  // written through the registry
    uint64_t stored;   // then made this long in the hive file
    bool refused;
  } cases[] = {
      {u"Number", REG_DWORD, 4, 8, true},
      {u"Wide", REG_QWORD, 8, 9, true},
      {u"Text", REG_SZ, 2, kMaxTextValueSize, false},
      {u"LongText", REG_SZ, 2, kMaxTextValueSize + 2, true},
      {u"List", REG_MULTI_SZ, 4, kMaxTextValueSize + 2, true},
      {u"Blob", REG_BINARY, 1, kMaxOtherValueSize, false},
      {u"LastActive", REG_BINARY, 1, 50u << 20, true},
      {u"Odd", 0x1234, 1, kMaxOtherValueSize + 1, true},
  };
  for (const auto& c : cases) ASSERT_EQ(RegSetValueEx(key, c.name, c.type, one, c.written), ERROR_SUCCESS);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((mRoot.Path() + "/registry/HKLM.db").c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  for (const auto& c : cases) {
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE vals SET data = zeroblob(?1) WHERE name = ?2", -1, &statement, nullptr),
              SQLITE_OK);
    const std::string name = ToUtf8(c.name);
    sqlite3_bind_int64(statement, 1, int64_t(c.stored));
    sqlite3_bind_text(statement, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);

  std::vector<uint8_t> buffer(kMaxOtherValueSize + 16);
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    uint32_t size = 0;
    EXPECT_EQ(RegQueryValueEx(key, c.name, nullptr, nullptr, &size), c.refused ? ERROR_INVALID_DATA : ERROR_SUCCESS);
    if (!c.refused) EXPECT_EQ(size, c.stored);
    size = uint32_t(buffer.size());
    EXPECT_EQ(RegQueryValueEx(key, c.name, nullptr, buffer.data(), &size),
              c.refused ? ERROR_INVALID_DATA : ERROR_SUCCESS);
  }
  // Listing names asks for no data: every value is listed, in order; asking for data is refused.
  for (uint32_t index = 0; index < std::size(cases); ++index) {
    char16_t name[64];
    uint32_t length = 64;
    EXPECT_EQ(RegEnumValue(key, index, name, &length, nullptr, nullptr, nullptr), ERROR_SUCCESS) << index;
    EXPECT_EQ(std::u16string(name, length), cases[index].name);
    length = 64;
    uint32_t size = uint32_t(buffer.size());
    EXPECT_EQ(RegEnumValue(key, index, name, &length, nullptr, buffer.data(), &size),
              cases[index].refused ? ERROR_INVALID_DATA : ERROR_SUCCESS)
        << index;
  }
  // Nothing beyond a type's cap is written either.
  std::vector<uint8_t> big(kMaxOtherValueSize + 1);
  EXPECT_EQ(RegSetValueEx(key, u"TooLongText", REG_SZ, big.data(), kMaxTextValueSize + 2), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key, u"TooLongBlob", REG_BINARY, big.data(), kMaxOtherValueSize + 1),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key, u"Blob", REG_BINARY, big.data(), kMaxOtherValueSize), ERROR_SUCCESS);
}

TEST_F(ValuesTest, GetValueAppliesTheTypeRules) {
  setenv("VEK_REG_TEST_DIR", "/opt/vek", 1);
  Key key;
  ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, u"Software\\Rules", key), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, u"Dword", 42), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, u"Text", u"plain"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, u"Expand", u"%VEK_REG_TEST_DIR%\\bin", REG_EXPAND_SZ), ERROR_SUCCESS);
  const uint8_t three[3] = {1, 2, 3};
  const uint8_t four[4] = {1, 0, 0, 0};
  ASSERT_EQ(RegSetValueEx(key, u"Three", REG_BINARY, three, 3), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, u"Four", REG_BINARY, four, 4), ERROR_SUCCESS);
  const char16_t unterminated[2] = {u'h', u'i'};
  ASSERT_EQ(RegSetValueEx(key, u"Bare", REG_SZ, unterminated, 4), ERROR_SUCCESS);

  struct Case {
    const char* mWhat;
    std::u16string mName;
    uint32_t mFlags;
    LSTATUS mExpected;
  };
  const std::vector<Case> cases = {
      {"number as text", u"Dword", RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE},
      {"text as number", u"Text", RRF_RT_REG_DWORD, ERROR_UNSUPPORTED_TYPE},
      {"number", u"Dword", RRF_RT_DWORD, ERROR_SUCCESS},
      {"4-byte binary as number", u"Four", RRF_RT_DWORD, ERROR_SUCCESS},
      {"3-byte binary as number", u"Three", RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH},
      {"expandable, expanded, as text", u"Expand", RRF_RT_REG_SZ, ERROR_SUCCESS},
      {"expandable, unexpanded, as text", u"Expand", RRF_RT_REG_SZ | RRF_NOEXPAND, ERROR_UNSUPPORTED_TYPE},
      {"expand type without no-expand", u"Expand", RRF_RT_REG_EXPAND_SZ, ERROR_INVALID_PARAMETER},
      {"no type flags", u"Text", 0, ERROR_INVALID_PARAMETER},
      {"missing", u"Nothing", RRF_RT_ANY, ERROR_FILE_NOT_FOUND},
      {"any", u"Three", RRF_RT_ANY, ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    char buffer[128];
    uint32_t size = sizeof buffer;
    EXPECT_EQ(RegGetValue(key, {}, c.mName, c.mFlags, nullptr, buffer, &size), c.mExpected) << c.mWhat;
  }

  char16_t text[64];
  uint32_t size = sizeof text;
  uint32_t type = 0;
  ASSERT_EQ(RegGetValue(HKEY_LOCAL_MACHINE, u"Software\\Rules", u"Expand", RRF_RT_REG_SZ, &type, text, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::u16string(text), u"/opt/vek\\bin");
  EXPECT_EQ(size, (std::u16string_view(u"/opt/vek\\bin").size() + 1) * 2);
  size = sizeof text;
  ASSERT_EQ(RegGetValue(key, {}, u"Bare", RRF_RT_REG_SZ, &type, text, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);  // the terminator is added
  EXPECT_EQ(std::u16string(text), u"hi");

  uint32_t number = 77;
  size = 4;
  EXPECT_EQ(RegGetValue(key, {}, u"Text", RRF_RT_DWORD | RRF_ZEROONFAILURE, nullptr, &number, &size),
            ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(number, 0u);
  unsetenv("VEK_REG_TEST_DIR");
}

TEST(ExpandEnvironmentStringsTest, ExpandsSetNamesAndKeepsTheRest) {
  setenv("VEK_EXPAND_A", "alpha", 1);
  setenv("VEK_EXPAND_EMPTY", "", 1);
  unsetenv("VEK_EXPAND_UNSET");
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"%VEK_EXPAND_A%", u"alpha"},
      {u"x%VEK_EXPAND_A%y%VEK_EXPAND_A%", u"xalphayalpha"},
      {u"%vek_expand_a%", u"alpha"},  // names ignore case, as on the original platform
      {u"%VEK_EXPAND_EMPTY%|", u"|"},
      {u"%VEK_EXPAND_UNSET%", u"%VEK_EXPAND_UNSET%"},
      {u"%VEK_EXPAND_UNSET%VEK_EXPAND_A%", u"%VEK_EXPAND_UNSETalpha"},
      {u"100%", u"100%"},
      {u"%%", u"%%"},
      {u"50% of %VEK_EXPAND_A", u"50% of %VEK_EXPAND_A"},
      {u"", u""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ExpandEnvironmentStrings(in), out);

  char16_t buffer[6];
  EXPECT_EQ(ExpandEnvironmentStrings(u"%VEK_EXPAND_A%", buffer, 5), 6u);  // too small: size only
  EXPECT_EQ(ExpandEnvironmentStrings(u"%VEK_EXPAND_A%", buffer, 6), 6u);
  EXPECT_EQ(std::u16string(buffer), u"alpha");
  unsetenv("VEK_EXPAND_A");
  unsetenv("VEK_EXPAND_EMPTY");
}

}  // namespace
}  // namespace platform::registry::testing
