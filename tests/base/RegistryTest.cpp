#include "vek/Registry.h"

#include "platform/registry/Registry.h"
#include "tests/support/ScopedMachineRoot.h"
#include "vek/RegistryImpersonator.h"
#include "vek/UserToken.h"

#include "platform/session/Sessions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vek {
namespace {

namespace reg = platform::registry;

constexpr uid_t kConsoleUser = 4242;

// The raw bytes and type of a value, read past the helpers under test.
struct RawValue {
  reg::LSTATUS mStatus = reg::ERROR_FILE_NOT_FOUND;
  uint32_t mType = 0;
  std::string mBytes;
};

RawValue ReadRaw(reg::HKEY inRoot, std::u16string_view inKey, std::u16string_view inName, reg::REGSAM inView = 0) {
  RawValue raw;
  reg::HKEY key = nullptr;
  raw.mStatus = reg::RegOpenKeyEx(inRoot, inKey, 0, reg::KEY_READ | inView, &key);
  if (raw.mStatus) return raw;
  uint32_t size = 0;
  raw.mStatus = reg::RegQueryValueEx(key, inName, &raw.mType, nullptr, &size);
  raw.mBytes.assign(size, '\0');
  if (!raw.mStatus) raw.mStatus = reg::RegQueryValueEx(key, inName, &raw.mType, raw.mBytes.data(), &size);
  reg::RegCloseKey(key);
  return raw;
}

bool WriteRaw(reg::HKEY inRoot, std::u16string_view inKey, std::u16string_view inName, uint32_t inType,
              const void* inData, uint32_t inSize) {
  reg::HKEY key = nullptr;
  if (reg::RegCreateKeyEx(inRoot, inKey, {}, 0, reg::KEY_ALL_ACCESS, &key, nullptr)) return false;
  const bool written = reg::RegSetValueEx(key, inName, inType, inData, inSize) == reg::ERROR_SUCCESS;
  reg::RegCloseKey(key);
  return written;
}

bool ConsoleUserToken(uint32_t inSession, UserToken& outToken) {
  if (inSession != 1) return false;  // only session 1 has a user logged on
  outToken.mUser = kConsoleUser;
  outToken.mSession = inSession;
  outToken.mValid = true;
  return true;
}

class RegistryAccessTest : public ::testing::Test {
protected:
  void TearDown() override { SetUserTokenQuery(nullptr); }

  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(RegistryAccessTest, ScopesPickTheirRoots) {
  // Scope 2 reads the user's value first and the machine's otherwise; it writes both.
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\T\\Both", "machine"));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\T\\MachineOnly", "machine"));
  ASSERT_TRUE(RegistryWriteString(0, "Software\\Vek\\T\\Both", "user"));
  EXPECT_EQ(RegistryGetString(2, "Software\\Vek\\T\\Both"), "user");
  EXPECT_EQ(RegistryGetString(2, "Software\\Vek\\T\\MachineOnly"), "machine");
  EXPECT_EQ(RegistryGetString(3, "Software\\Vek\\T\\Both"), "machine");
  EXPECT_EQ(RegistryGetString(0, "Software\\Vek\\T\\MachineOnly"), "");

  ASSERT_TRUE(RegistryWriteString(2, "Software\\Vek\\T\\Written", "twice"));
  EXPECT_EQ(RegistryGetString(0, "Software\\Vek\\T\\Written"), "twice");
  EXPECT_EQ(RegistryGetString(1, "Software\\Vek\\T\\Written"), "twice");

  // Classes root and the users' hives.
  ASSERT_TRUE(RegistryWriteString(4, ".vek\\Type", "picture"));
  EXPECT_EQ(RegistryGetString(1, "Software\\Classes\\.vek\\Type"), "picture");
  const MBString own(std::u16string(reg::UserKeyName(geteuid())));
  EXPECT_EQ(RegistryGetString(5, own + "\\Software\\Vek\\T\\Both"), "user");

  // Unknown scopes and paths without a value name do nothing.
  EXPECT_FALSE(RegistryWriteString(7, "Software\\Vek\\T\\X", "x"));
  EXPECT_FALSE(RegistryWriteString(1, "NoBackslash", "x"));
  EXPECT_EQ(RegistryGetString(7, "Software\\Vek\\T\\Both"), "");
  EXPECT_EQ(RegistryGetString(1, "NoBackslash"), "");
}

TEST_F(RegistryAccessTest, AValueOfAnotherTypeCountsAsMissing) {
  const int32_t number = 7;
  ASSERT_TRUE(RegistryWriteData("Software\\Vek\\T", "Mixed", 0, &number, 4, false, true));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\T\\Mixed", "text"));
  // The user's number is passed over by a text read, the machine's text by a number read.
  EXPECT_EQ(RegistryGetString(2, "Software\\Vek\\T\\Mixed"), "text");
  int32_t read = 0;
  uint32_t size = sizeof read;
  ASSERT_TRUE(RegistryQueryValue("Software\\Vek\\T", "Mixed", 2, &read, size, false, true));
  EXPECT_EQ(read, 7);
  EXPECT_EQ(size, 4u);
  size = sizeof read;
  EXPECT_FALSE(RegistryQueryValue("Software\\Vek\\T", "Mixed", 1, &read, size, true, false));
  EXPECT_EQ(size, 0u);

  // A buffer that is too small fails and reports the size needed.
  char16_t small[2];
  size = sizeof small;
  EXPECT_FALSE(RegistryQueryValue("Software\\Vek\\T", "Mixed", 1, small, size, false, false));
  EXPECT_EQ(size, 10u);

  EXPECT_EQ(RegistryGetValueKind("Software\\Vek\\T", "Mixed", 2), kRegistryDword);
  EXPECT_EQ(RegistryGetValueKind("Software\\Vek\\T", "Mixed", 1), kRegistryString);
  EXPECT_EQ(RegistryGetValueSize("Software\\Vek\\T", "Mixed", 1), 10);
  EXPECT_EQ(RegistryGetValueSize("Software\\Vek\\T", "Absent", 2), -1);
  EXPECT_EQ(RegistryGetValueKind("Software\\Vek\\T", "Absent", 2), kRegistryMissing);
}

TEST_F(RegistryAccessTest, TextReadsExpandAndTakeTheFirstString) {
  setenv("VEK_TEST_FOLDER", "/opt/vek", 1);
  const std::u16string expandable = u"%VEK_TEST_FOLDER%\\data";
  ASSERT_TRUE(WriteRaw(reg::HKEY_LOCAL_MACHINE, u"Software\\Vek\\T", u"Expand", reg::REG_EXPAND_SZ,
                       expandable.c_str(), uint32_t(expandable.size() * 2 + 2)));
  const char16_t multi[] = u"first\0second\0";
  ASSERT_TRUE(WriteRaw(reg::HKEY_LOCAL_MACHINE, u"Software\\Vek\\T", u"Multi", reg::REG_MULTI_SZ, multi,
                       sizeof multi));
  // Stored without a terminator: the text ends with the data.
  ASSERT_TRUE(WriteRaw(reg::HKEY_LOCAL_MACHINE, u"Software\\Vek\\T", u"Bare", reg::REG_SZ, u"abc", 6));

  EXPECT_EQ(RegistryGetString(1, "Software\\Vek\\T\\Expand", true), "/opt/vek\\data");
  EXPECT_EQ(RegistryGetString(1, "Software\\Vek\\T\\Expand", false), "%VEK_TEST_FOLDER%\\data");
  EXPECT_EQ(RegistryGetString(1, "Software\\Vek\\T\\Multi"), "first");
  EXPECT_EQ(RegistryGetString(1, "Software\\Vek\\T\\Bare"), "abc");
  EXPECT_EQ(RegistryRead(1, "Software\\Vek\\T\\Expand"), Variant("/opt/vek\\data"));
  EXPECT_EQ(RegistryGetValueKind("Software\\Vek\\T", "Multi", 1), kRegistryMultiString);
  EXPECT_EQ(RegistryGetValueKind("Software\\Vek\\T", "Expand", 1), kRegistryExpandString);

  std::u16string text;
  ASSERT_TRUE(RegistryReadString(reg::HKEY_LOCAL_MACHINE, "Software\\Vek\\T", "Multi", text));
  EXPECT_EQ(text, u"first");
  EXPECT_FALSE(RegistryReadString(reg::HKEY_LOCAL_MACHINE, "Software\\Vek\\T", "Absent", text));
  unsetenv("VEK_TEST_FOLDER");
}

TEST_F(RegistryAccessTest, ValuesAreStoredByType) {
  struct Case {
    const char* mName;
    Variant mValue;
    bool mRaw;
    uint32_t mType;
    std::string mBytes;  // empty: the value's serialisation
  };
  const std::string pi("\x18\x2d\x44\x54\xfb\x21\x09\x40", 8);
  Variant map;
  map["a"] = 1;
  const Case cases[] = {
      {"Int", Variant(-2), false, reg::REG_DWORD, std::string("\xfe\xff\xff\xff", 4)},
      {"Bool", Variant(true), false, reg::REG_DWORD, std::string("\x01\0\0\0", 4)},
      {"RawDouble", Variant(3.141592653589793), true, reg::REG_BINARY, pi},
      {"Double", Variant(3.141592653589793), false, reg::REG_BINARY, ""},
      {"Map", map, false, reg::REG_BINARY, ""},
      {"Undefined", Variant(), false, reg::REG_BINARY, ""},
      // "Größe" with its UTF-16 units and one terminator.
      {"Text", Variant("Gr\xc3\xb6\xc3\x9f" "e"), false, reg::REG_SZ,
       std::string("G\0r\0\xf6\0\xdf\0e\0\0\0", 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mName);
    ASSERT_TRUE(RegistryWriteValue(1, "Software\\Vek\\V", c.mName, c.mValue, c.mRaw));
    const RawValue raw = ReadRaw(reg::HKEY_LOCAL_MACHINE, u"Software\\Vek\\V", MBString(c.mName).GetWide());
    ASSERT_EQ(raw.mStatus, reg::ERROR_SUCCESS);
    EXPECT_EQ(raw.mType, c.mType);
    if (!c.mBytes.empty()) {
      EXPECT_EQ(raw.mBytes, c.mBytes);
    } else {
      int size = 0;
      uint8_t* bytes = c.mValue.SerializeToArray(&size);
      EXPECT_EQ(raw.mBytes, std::string(reinterpret_cast<char*>(bytes), size_t(size)));
      delete[] bytes;
    }
  }
  // Serialised values read back as what was written.
  EXPECT_EQ(RegistryRead(1, "Software\\Vek\\V\\Map"), map);
  EXPECT_EQ(RegistryRead(1, "Software\\Vek\\V\\Double"), Variant(3.141592653589793));
  EXPECT_EQ(RegistryRead(1, "Software\\Vek\\V", "Int"), Variant(-2));
  EXPECT_EQ(RegistryRead(1, "Software\\Vek\\V", "Bool"), Variant(1));
  EXPECT_EQ(RegistryRead(1, "Software\\Vek\\V\\Undefined").GetType(), Variant::kUndefined);

  // What cannot be stored is refused.
  EXPECT_FALSE(RegistryWriteValue(1, "Software\\Vek\\V", "Invalid", Variant::GetInvalid()));
  Variant scrambled;
  scrambled.SetBinary(210, ByteBuffer(reinterpret_cast<const uint8_t*>("abc"), 3));
  EXPECT_FALSE(RegistryWriteValue(1, "Software\\Vek\\V", "Scrambled", scrambled));
  EXPECT_EQ(RegistryGetValueSize("Software\\Vek\\V", "Scrambled", 1), -1);
  EXPECT_EQ(RegistryRead(1, "Software\\Vek\\V\\Absent").GetType(), Variant::kInvalid);
}

TEST_F(RegistryAccessTest, BinaryValuesThatDoNotDecodeStayBinary) {
  const struct {
    const char* mName;
    std::string mBytes;
  } cases[] = {
      {"BadTag", std::string("\x40\x01\x02", 3)},
      {"UndefinedWithTail", std::string("\x00\x01", 2)},  // decodes, but not all of it
      {"Cut", std::string("\x04\x05" "ab", 4)},           // a string of 5 bytes with 2
      {"Empty", std::string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mName);
    ASSERT_TRUE(RegistryWriteData("Software\\Vek\\B", c.mName, 1, c.mBytes.data(), uint32_t(c.mBytes.size()), true,
                                  false));
    Variant value;
    ASSERT_TRUE(RegistryReadAnyValue(1, "Software\\Vek\\B", c.mName, value));
    ASSERT_EQ(value.GetType(), Variant::kBinary);
    const ByteBuffer bytes(value);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()), c.mBytes);
  }
}

TEST_F(RegistryAccessTest, TreesKeepTheirTypes) {
  Variant tree;
  tree["name"] = "camera";
  tree["size"] = 3;
  tree["list"][0] = "zero";
  tree["list"][1] = 1.5;
  tree["nested"]["deep"]["leaf"] = true;
  tree["ints"].IntKeyed(7) = "seven";
  ASSERT_TRUE(RegistryWriteTree(0, "Software\\Vek\\Tree\\", tree, -1, true, true));

  Variant back;
  ASSERT_TRUE(RegistryReadValue(0, "Software\\Vek\\Tree\\", back));
  EXPECT_EQ(back.GetType(), Variant::kStringMap);
  EXPECT_EQ(back["list"].GetType(), Variant::kArray);
  EXPECT_EQ(back["ints"].GetType(), Variant::kIntMap);
  EXPECT_EQ(back["nested"]["deep"]["leaf"], Variant(1));  // booleans come back as numbers
  back["nested"]["deep"]["leaf"] = true;
  EXPECT_EQ(back, tree);
  // Each key level became a key with its marker.
  EXPECT_EQ(RegistryRead(0, "Software\\Vek\\Tree\\list", kRegistryTypeMarker), Variant(7));
  EXPECT_EQ(RegistryGetValueKind("Software\\Vek\\Tree\\list", "0", 0), kRegistryString);

  // Without a marker a key reads as a string-keyed map.
  ASSERT_TRUE(RegistryWriteTree(0, "Software\\Vek\\Plain\\", tree["list"], -1, true, false));
  Variant plain;
  ASSERT_TRUE(RegistryReadValue(0, "Software\\Vek\\Plain\\", plain));
  EXPECT_EQ(plain.GetType(), Variant::kStringMap);
  EXPECT_EQ(plain["0"], Variant("zero"));

  // A missing key reads as nothing; a scalar cannot be written as a tree.
  Variant missing;
  EXPECT_FALSE(RegistryReadValue(0, "Software\\Vek\\Nowhere\\", missing));
  EXPECT_FALSE(RegistryWriteTree(0, "Software\\Vek\\Scalar\\", Variant(5), -1, false, true));
  EXPECT_TRUE(RegistryWriteTree(0, "NoBackslash", tree, -1, false, true));
  EXPECT_FALSE(RegistryKeyExists(0, "NoBackslash"));
  // A path with a value name writes one value.
  ASSERT_TRUE(RegistryWriteTree(0, "Software\\Vek\\Tree\\Single", Variant(9), -1, false, true));
  EXPECT_EQ(RegistryRead(0, "Software\\Vek\\Tree\\Single"), Variant(9));
}

TEST_F(RegistryAccessTest, DepthCountsKeyLevels) {
  Variant tree;
  tree["a"]["b"]["c"] = 1;
  const struct {
    int mDepth;
    int mKindOfA;       // of "a" under the key
    int mKindOfB;       // of "b" under "a" (missing when "a" is a value)
  } cases[] = {
      {0, kRegistryBinary, kRegistryMissing},
      {1, kRegistryBinary, kRegistryMissing},
      {2, kRegistryMissing, kRegistryBinary},
      {-1, kRegistryMissing, kRegistryMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mDepth);
    ASSERT_TRUE(RegistryWriteTree(1, "Software\\Vek\\Depth\\", tree, c.mDepth, true, true));
    EXPECT_EQ(RegistryGetValueKind("Software\\Vek\\Depth", "a", 1), c.mKindOfA);
    EXPECT_EQ(RegistryGetValueKind("Software\\Vek\\Depth\\a", "b", 1), c.mKindOfB);
    Variant back;
    ASSERT_TRUE(RegistryReadValue(1, "Software\\Vek\\Depth\\", back));
    EXPECT_EQ(back, tree);
  }
  EXPECT_EQ(RegistryGetValueKind("Software\\Vek\\Depth\\a\\b", "c", 1), kRegistryDword);
}

TEST_F(RegistryAccessTest, StrayNamesInAnArrayKeyArePassedOver) {
  const int32_t array = Variant::kArray;
  ASSERT_TRUE(RegistryWriteData("Software\\Vek\\Arr", kRegistryTypeMarker, 1, &array, 4, false, true));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Arr\\1", "one"));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Arr\\999999999", "far"));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Arr\\-1", "negative"));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Arr\\name", "word"));
  // A marker that names no container type reads as a map.
  const int32_t bogus = 99;
  ASSERT_TRUE(RegistryWriteData("Software\\Vek\\Odd", kRegistryTypeMarker, 1, &bogus, 4, false, true));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Odd\\x", "y"));

  Variant back;
  ASSERT_TRUE(RegistryReadValue(1, "Software\\Vek\\Arr\\", back));
  ASSERT_EQ(back.GetType(), Variant::kArray);
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_EQ(back[1], Variant("one"));
  EXPECT_EQ(back[0].GetType(), Variant::kUndefined);
  ASSERT_TRUE(RegistryReadValue(1, "Software\\Vek\\Odd\\", back));
  EXPECT_EQ(back, Variant("x", Variant("y")));
}

TEST_F(RegistryAccessTest, DeleteTreeReportsWhetherTheKeyExisted) {
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Del\\Sub\\Value", "x"));
  bool existed = false;
  EXPECT_TRUE(RegistryDeleteTree(1, "Software\\Vek\\Del", &existed));
  EXPECT_TRUE(existed);
  EXPECT_FALSE(RegistryKeyExists(1, "Software\\Vek\\Del"));
  EXPECT_TRUE(RegistryKeyExists(1, "Software\\Vek"));

  bool untouched = true;
  EXPECT_FALSE(RegistryDeleteTree(1, "Software\\Vek\\Del", &untouched));
  EXPECT_TRUE(untouched);
  untouched = false;
  EXPECT_FALSE(RegistryDeleteTree(1, "Software\\Vek\\Del", &untouched));
  EXPECT_FALSE(untouched);
  EXPECT_FALSE(RegistryDeleteTree(2, "Software\\Vek", nullptr));
  EXPECT_FALSE(RegistryDeleteTree(6, "Software\\Vek", nullptr));
}

TEST_F(RegistryAccessTest, DeleteKeyTreeCountsAKeyThatDoesNotOpenAsExisting) {
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Del\\Sub\\Value", "x", 1));
  bool existed = false;
  EXPECT_TRUE(RegistryDeleteKeyTree(1, "Software\\Vek\\Del", 1, &existed));
  EXPECT_TRUE(existed);
  EXPECT_FALSE(RegistryKeyExists(1, "Software\\Vek\\Del", 1));
  for (int scope : {1, 2, 6, 9}) {
    existed = false;
    EXPECT_FALSE(RegistryDeleteKeyTree(scope, "Software\\Vek\\Del", 1, &existed)) << scope;
    EXPECT_TRUE(existed) << scope;
  }
}

TEST_F(RegistryAccessTest, DeleteValueTriesEveryRootAndReportsTheLastDeletion) {
  ASSERT_TRUE(RegistryWriteString(0, "Software\\Vek\\Both\\Gone", "user"));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Both\\Gone", "machine"));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Both\\Kept", "machine"));
  EXPECT_TRUE(RegistryDeleteValue("Software\\Vek\\Both", "Gone", 2));
  EXPECT_EQ(RegistryGetValueSize("Software\\Vek\\Both", "Gone", 2), -1);
  EXPECT_GT(RegistryGetValueSize("Software\\Vek\\Both", "Kept", 1), 0);

  // The user's key has no "Kept" but the machine's deletion comes last and decides.
  EXPECT_TRUE(RegistryDeleteValue("Software\\Vek\\Both", "Kept", 2));
  // A missing value, a key that opens nowhere and scopes outside 0 to 5 fail.
  EXPECT_FALSE(RegistryDeleteValue("Software\\Vek\\Both", "Kept", 1));
  EXPECT_FALSE(RegistryDeleteValue("Software\\Vek\\Nowhere", "Kept", 2));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Both\\Again", "machine"));
  EXPECT_FALSE(RegistryDeleteValue("Software\\Vek\\Both", "Again", 6));
  EXPECT_FALSE(RegistryDeleteValue("Software\\Vek\\Both", "Again", 9));
  EXPECT_GT(RegistryGetValueSize("Software\\Vek\\Both", "Again", 1), 0);
}

TEST_F(RegistryAccessTest, KeysCountAndEnumerate) {
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\E\\Beta\\v", "x"));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\E\\alpha\\v", "x"));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\E\\second", "x"));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\E\\first", "x"));
  EXPECT_EQ(RegistryCountEntries("Software\\Vek\\E", 1, true), 2);
  EXPECT_EQ(RegistryCountEntries("Software\\Vek\\E", 1, false), 2);
  EXPECT_EQ(RegistryCountEntries("Software\\Vek\\Missing", 1, true), 0);
  EXPECT_EQ(RegistryEnumName("Software\\Vek\\E", 1, 0, true), MBString("alpha"));
  EXPECT_EQ(RegistryEnumName("Software\\Vek\\E", 1, 1, true), MBString("Beta"));
  EXPECT_EQ(RegistryEnumName("Software\\Vek\\E", 1, 0, false), MBString("second"));
  EXPECT_EQ(RegistryEnumName("Software\\Vek\\E", 1, 2, false), MBString());
  EXPECT_EQ(RegistryEnumName("Software\\Vek\\E", 1, -1, false), MBString());
  EXPECT_TRUE(RegistryKeyExists(2, "Software\\Vek\\E\\alpha"));
  EXPECT_FALSE(RegistryKeyExists(0, "Software\\Vek\\E\\alpha"));
}

// Write times in 100-ns ticks since 1601: the Unix epoch is 11644473600 s later.
uint64_t FileTimeNow() {
  const auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return uint64_t(since1970.count()) * 10u + 11644473600ull * 10000000ull;
}

TEST_F(RegistryAccessTest, AKeysWriteTimeMovesWithEveryWriteAndOnlyThen) {
  const MBString key("Software\\Vek\\W");
  EXPECT_EQ(RegistryKeyWriteTime(1, key), 0u);  // no such key
  const uint64_t before = FileTimeNow();
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\W\\a", "x"));
  const uint64_t written = RegistryKeyWriteTime(1, key);
  EXPECT_GE(written + 10, before);
  EXPECT_LE(written, FileTimeNow() + 10);
  // Reads leave it; every write and removal of a value moves it.
  EXPECT_EQ(RegistryGetString(1, "Software\\Vek\\W\\a"), "x");
  EXPECT_EQ(RegistryKeyWriteTime(1, key), written);
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\W\\a", "x"));
  const uint64_t rewritten = RegistryKeyWriteTime(1, key);
  EXPECT_NE(rewritten, written);
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\W\\b", "y"));
  reg::HKEY opened = nullptr;
  ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, u"Software\\Vek\\W", 0, reg::KEY_ALL_ACCESS, &opened), 0);
  const uint64_t second = RegistryKeyWriteTime(1, key);
  EXPECT_NE(second, rewritten);
  ASSERT_EQ(reg::RegDeleteValue(opened, u"b"), 0);
  reg::RegCloseKey(opened);
  EXPECT_NE(RegistryKeyWriteTime(1, key), second);
  // A scope's first root that has the key answers.
  EXPECT_EQ(RegistryKeyWriteTime(0, key), 0u);
  EXPECT_EQ(RegistryKeyWriteTime(2, key), RegistryKeyWriteTime(1, key));
  ASSERT_TRUE(RegistryWriteString(0, "Software\\Vek\\W\\a", "u"));
  EXPECT_EQ(RegistryKeyWriteTime(2, key), RegistryKeyWriteTime(0, key));
  EXPECT_NE(RegistryKeyWriteTime(0, key), RegistryKeyWriteTime(1, key));
}

TEST_F(RegistryAccessTest, LibrariesOfTheTwoViewsStayApart) {
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Dlls\\VekResource", "/opt/vek/lib32/libVekResource.so", 1));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Dlls\\VekResource", "/opt/vek/lib/libVekResource.so", 2));
  EXPECT_EQ(RegistryGetString(1, "Software\\Vek\\Dlls\\VekResource", false, 1), "/opt/vek/lib32/libVekResource.so");
  EXPECT_EQ(RegistryGetString(1, "Software\\Vek\\Dlls\\VekResource", false, 2), "/opt/vek/lib/libVekResource.so");
  // The 32-bit view lives under Wow6432Node.
  const RawValue raw = ReadRaw(reg::HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\Vek\\Dlls", u"VekResource",
                               reg::KEY_WOW64_64KEY);
  ASSERT_EQ(raw.mStatus, reg::ERROR_SUCCESS);
  EXPECT_EQ(MBString(reinterpret_cast<const char16_t*>(raw.mBytes.data())).GetUTF8(),
            "/opt/vek/lib32/libVekResource.so");

  // A tree written in one view, deleted first, leaves the other view's copy alone.
  Variant list;
  list["VekMUI"] = "/opt/vek/lib/libVekMUI.so";
  ASSERT_TRUE(RegistryWriteTree(1, "Software\\Vek\\Dlls\\", list, 1, true, false, 2));
  EXPECT_EQ(RegistryGetString(1, "Software\\Vek\\Dlls\\VekResource", false, 1), "/opt/vek/lib32/libVekResource.so");
  EXPECT_EQ(RegistryGetString(1, "Software\\Vek\\Dlls\\VekResource", false, 2), "");
  EXPECT_EQ(RegistryCountEntries("Software\\Vek\\Dlls", 1, false, 1), 1);
  EXPECT_FALSE(RegistryKeyExists(1, "Software\\Vek\\Dlls\\VekMUI", 1));
  EXPECT_EQ(RegistryGetString(1, "Software\\Vek\\Dlls\\VekMUI", false, 2), "/opt/vek/lib/libVekMUI.so");
}

TEST_F(RegistryAccessTest, EveryUserScopeKeysByUser) {
  ASSERT_TRUE(RegistryWriteString(5, "4242\\Software\\Vek\\Lang", "de-DE"));
  ASSERT_TRUE(RegistryWriteString(5, "4343\\Software\\Vek\\Other", "x"));
  Variant users;
  ASSERT_TRUE(RegistryReadValue(6, "Software\\Vek\\Lang", users));
  ASSERT_EQ(users.GetType(), Variant::kStringMap);
  EXPECT_EQ(users.GetCount(), 2);
  EXPECT_EQ(users["4242"], Variant("de-DE"));
  ASSERT_NE(users.Find("4343"), nullptr);
  EXPECT_EQ(users["4343"].GetType(), Variant::kUndefined);
}

TEST_F(RegistryAccessTest, ImpersonationRedirectsTheCurrentUserUntilDestroyed) {
  ASSERT_TRUE(RegistryWriteString(0, "Software\\Vek\\Who\\Name", "service"));
  ASSERT_TRUE(RegistryWriteString(5, "4242\\Software\\Vek\\Who\\Name", "console user"));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Who\\Machine", "machine"));
  SetUserTokenQuery(&ConsoleUserToken);
  {
    RegistryImpersonator impersonator(1, reg::KEY_READ);
    ASSERT_NE(impersonator.GetKey(), nullptr);
    EXPECT_EQ(CurrentUserRoot(), impersonator.GetKey());
    EXPECT_EQ(RegistryGetString(0, "Software\\Vek\\Who\\Name"), "console user");
    EXPECT_EQ(RegistryGetString(2, "Software\\Vek\\Who\\Name"), "console user");
    EXPECT_EQ(RegistryGetString(2, "Software\\Vek\\Who\\Machine"), "machine");
    // Every thread of the process reads the user's hive meanwhile.
    std::string seen;
    std::thread other([&] { seen = RegistryGetString(0, "Software\\Vek\\Who\\Name"); });
    other.join();
    EXPECT_EQ(seen, "console user");
    // Scope 0 of the deletion is the process's own hive all the same.
    bool existed = false;
    EXPECT_TRUE(RegistryDeleteTree(0, "Software\\Vek\\Who", &existed));
    EXPECT_EQ(RegistryGetString(0, "Software\\Vek\\Who\\Name"), "console user");
    EXPECT_EQ(RegistryGetString(5, "4242\\Software\\Vek\\Who\\Name"), "console user");
    ASSERT_TRUE(RegistryWriteString(0, "Software\\Vek\\Who\\Name", "service again"));
    EXPECT_EQ(RegistryGetString(0, "Software\\Vek\\Who\\Name"), "service again");
  }
  EXPECT_EQ(CurrentUserRoot(), reg::HKEY_CURRENT_USER);
  EXPECT_EQ(RegistryGetString(0, "Software\\Vek\\Who\\Name"), "");

  // Stop and Start again on the same object.
  RegistryImpersonator again(1, reg::KEY_READ);
  again.Stop();
  EXPECT_EQ(again.GetKey(), nullptr);
  again.Start();
  EXPECT_EQ(RegistryGetString(0, "Software\\Vek\\Who\\Name"), "service again");
}

TEST_F(RegistryAccessTest, ReadersOnOtherThreadsSurviveImpersonatorsComingAndGoing) {
  ASSERT_TRUE(RegistryWriteString(0, "Software\\Vek\\Who\\Name", "service"));
  ASSERT_TRUE(RegistryWriteString(5, "4242\\Software\\Vek\\Who\\Name", "console user"));
  SetUserTokenQuery(&ConsoleUserToken);
  std::atomic<bool> done{false};
  std::atomic<int> odd{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        const std::string name = RegistryGetString(2, "Software\\Vek\\Who\\Name");
        if (name != "service" && name != "console user") ++odd;
      }
    });
  }
  for (int i = 0; i < 40; ++i) RegistryImpersonator impersonator(1, reg::KEY_READ);
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(odd, 0);
  EXPECT_EQ(CurrentUserRoot(), reg::HKEY_CURRENT_USER);
}

TEST_F(RegistryAccessTest, ASessionWithoutAUserChangesNothing) {
  ASSERT_TRUE(RegistryWriteString(0, "Software\\Vek\\Who\\Name", "service"));
  SetUserTokenQuery(&ConsoleUserToken);
  RegistryImpersonator impersonator(2, reg::KEY_READ);
  EXPECT_EQ(impersonator.GetKey(), nullptr);
  EXPECT_EQ(CurrentUserRoot(), reg::HKEY_CURRENT_USER);
  EXPECT_EQ(RegistryGetString(0, "Software\\Vek\\Who\\Name"), "service");

  // The built-in query asks the session layer: here a simulated session of this process's user.
  SetUserTokenQuery(nullptr);
  ASSERT_EQ(platform::session::WriteSimulatedSessions({{5, geteuid(), true, {}}}), 0);
  UserToken token;
  EXPECT_FALSE(QueryUserToken(6, token)) << "a session nobody is logged on to";
  ASSERT_TRUE(QueryUserToken(5, token));
  EXPECT_EQ(token.mUser, geteuid());
  RegistryImpersonator own(5, reg::KEY_READ);
  ASSERT_NE(own.GetKey(), nullptr);
  EXPECT_EQ(RegistryGetString(0, "Software\\Vek\\Who\\Name"), "service");
}

}  // namespace
}  // namespace vek
