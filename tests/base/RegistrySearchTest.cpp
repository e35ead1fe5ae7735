#include "vek/RegistrySearch.h"

#include "platform/registry/Registry.h"
#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vek {
namespace {

namespace reg = platform::registry;

TEST(MatchWildcardTest, StarsOnlyCountAtTheEnds) {
  struct Case {
    const char* text;
    const char* pattern;
    bool pathMode;
    bool matches;
  };
  const Case cases[] = {
      // Empty patterns and lone stars match everything.
      {"anything", "", false, true},
      {"", "", true, true},
      {"anything", "*", false, true},
      {"anything", "**", true, true},
      // Plain mode: anchored at both ends unless a star lifts it; case does not count.
      {"Color", "color", false, true},
      {"ColorDepth", "color", false, false},
      {"ColorDepth", "COLOR*", false, true},
      {"BackColor", "color*", false, false},
      {"BackColor", "*color", false, true},
      {"BackColorDepth", "*color*", false, true},
      {"BackColor", "*colour*", false, false},
      // A star inside the pattern is an ordinary character.
      {"a*b", "a*b", false, true},
      {"axb", "a*b", false, false},
      // An occurrence that fails is passed over for a later one.
      {"abcabc", "*abc", false, true},
      {"xabc\\abc", "abc", true, true},
      // Path mode: whole components anywhere in the path.
      {"HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0\\Scsi Bus 0\\Target Id 3", "Target Id *", true, true},
      {"HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0\\Scsi Bus 0\\Target Identifier", "Target Id *", true, false},
      {"Scsi\\XTarget Id 3", "Target Id *", true, false},
      {"Scsi\\Target Id 3", "Target Id *", false, false},
      {"Software\\Vek\\Dlls", "vek", true, true},
      {"Software\\Vek\\Dlls", "vek\\dlls", true, true},
      {"Software\\Vekx\\Dlls", "vek", true, false},
      {"Software\\Vek", "soft", true, false},
      {"Software\\Vek", "*ware", true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchWildcard(MBString(c.text), MBString(c.pattern), c.pathMode), c.matches)
        << '"' << c.text << "\" against \"" << c.pattern << "\" path mode " << c.pathMode;
}

class RegistrySearchTest : public ::testing::Test {
protected:
  void SetUp() override {
    const char* port0 = "HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0\\Scsi Bus 0\\";
    for (const char* target : {"Target Id 0", "Target Id 1", "Target Identifier"})
      ASSERT_TRUE(RegistryWriteString(1, MBString(std::string(port0) + target + "\\Logical Unit Id 0\\Type"),
                                      "DiskPeripheral"));
    ASSERT_TRUE(RegistryWriteString(1, "HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 1\\Scsi Bus 0\\Target Id 0\\Type", "x"));

    const int32_t depth = 32;
    ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Search\\Color", "red"));
    ASSERT_TRUE(RegistryWriteData("Software\\Vek\\Search", "ColorDepth", 1, &depth, 4, false, true));
    ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Search\\BackColor", "blue"));
    ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Search\\Deeper\\COLOR", "green"));
  }

  static std::vector<std::string> Paths(const std::vector<ScanRecord>& inRecords) {
    std::vector<std::string> paths;
    for (const ScanRecord& record : inRecords) paths.push_back(record.keyPath);
    return paths;
  }

  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(RegistrySearchTest, KeyPatternRecordsMatchingKeysOnce) {
  const MBString bus("HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0\\Scsi Bus 0");
  std::vector<ScanRecord> found;
  ASSERT_TRUE(ScanRegistryKey(1, bus, "Target Id *", "", Variant(), found, 1));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].keyPath, bus.ToUTF8() + "\\Target Id 0");
  EXPECT_EQ(found[1].keyPath, bus.ToUTF8() + "\\Target Id 1");
  for (const ScanRecord& record : found) {
    EXPECT_EQ(record.scope, 1);
    EXPECT_EQ(record.valueName, "");
    EXPECT_EQ(record.value, Variant(std::string()));
  }

  // Depth 0 searches the key alone; the empty text as filter is no filter either.
  std::vector<ScanRecord> alone;
  EXPECT_FALSE(ScanRegistryKey(1, bus, "Target Id *", "", Variant(std::string()), alone, 0));
  EXPECT_TRUE(alone.empty());

  // Without a depth limit the sub-keys below a matching component match too ("*" lifts the end).
  std::vector<ScanRecord> deep;
  ScanRegistryKey(1, bus, "Target Id *", "", Variant(), deep, -1);
  EXPECT_EQ(Paths(deep), (std::vector<std::string>{bus.ToUTF8() + "\\Target Id 0",
                                                    bus.ToUTF8() + "\\Target Id 0\\Logical Unit Id 0",
                                                    bus.ToUTF8() + "\\Target Id 1",
                                                    bus.ToUTF8() + "\\Target Id 1\\Logical Unit Id 0"}));
}

TEST_F(RegistrySearchTest, ValueNamesAndFilters) {
  struct Case {
    const char* namePattern;
    Variant filter;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"color*", Variant(), {"Color", "ColorDepth", "COLOR"}},
      {"color*", Variant("*"), {"Color", "ColorDepth", "COLOR"}},
      {"color*", Variant(32), {"ColorDepth"}},
      {"color*", Variant("RE*"), {"Color"}},
      {"color*", Variant("32"), {}},  // a text filter passes texts only
      {"*", Variant("blue"), {"BackColor"}},
      {"", Variant(), {"Color", "ColorDepth", "BackColor", "COLOR"}},
  };
  for (const Case& c : cases) {
    std::vector<ScanRecord> found;
    EXPECT_EQ(ScanRegistryKey(1, "Software\\Vek\\Search", "", c.namePattern, c.filter, found, -1), !c.names.empty());
    std::vector<std::string> names;
    for (const ScanRecord& record : found) names.push_back(record.valueName);
    EXPECT_EQ(names, c.names) << c.namePattern << " / " << c.filter.AsString();
  }

  std::vector<ScanRecord> found;
  ScanRegistryKey(1, "Software\\Vek\\Search", "", "ColorDepth", Variant(), found, 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].keyPath, "Software\\Vek\\Search");
  EXPECT_EQ(found[0].value, Variant(32));

  // A key pattern with a name pattern looks at the values of matching keys only; results grow.
  ScanRegistryKey(1, "Software\\Vek\\Search", "deeper", "color", Variant(), found, -1);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].keyPath, "Software\\Vek\\Search\\Deeper");
  EXPECT_EQ(found[1].value, Variant("green"));

  // Missing keys and unknown scopes add nothing and do not fail the search.
  EXPECT_TRUE(ScanRegistryKey(1, "Software\\Vek\\Missing", "", "", Variant(), found, -1));
  EXPECT_EQ(found.size(), 2u);
  std::vector<ScanRecord> none;
  EXPECT_FALSE(ScanRegistryKey(7, "Software\\Vek\\Search", "", "", Variant(), none, -1));
  EXPECT_FALSE(ScanRegistryKey(1, "Software\\Vek\\Missing", "", "", Variant(), none, -1));
}

TEST_F(RegistrySearchTest, ScopesAndRoots) {
  const MBString own(std::u16string(reg::UserKeyName(geteuid())));
  ASSERT_TRUE(RegistryWriteString(0, "Software\\Vek\\Search\\Color", "mine"));
  ASSERT_TRUE(RegistryWriteString(5, "4242\\Software\\Vek\\Search\\Color", "console"));
  ASSERT_TRUE(RegistryWriteString(4, ".vek\\Color", "classes"));

  auto scan = [](int inScope, const char* inKey) {
    std::vector<ScanRecord> found;
    ScanRegistryKey(inScope, inKey, "", "Color", Variant(), found, 0);
    std::vector<std::string> hits;
    for (const ScanRecord& record : found)
      hits.push_back(std::to_string(record.scope) + ":" + record.keyPath + "=" + record.value.AsString());
    return hits;
  };
  EXPECT_EQ(scan(0, "Software\\Vek\\Search"), (std::vector<std::string>{"0:Software\\Vek\\Search=mine"}));
  EXPECT_EQ(scan(2, "Software\\Vek\\Search"),
            (std::vector<std::string>{"0:Software\\Vek\\Search=mine", "1:Software\\Vek\\Search=red"}));
  EXPECT_EQ(scan(3, "Software\\Vek\\Search"), (std::vector<std::string>{"1:Software\\Vek\\Search=red"}));
  EXPECT_EQ(scan(4, ".vek"), (std::vector<std::string>{"4:.vek=classes"}));

  // Every user's hive in turn, in the order of the users' key names.
  std::vector<std::string> users = {"5:4242\\Software\\Vek\\Search=console",
                                    "5:" + own.ToUTF8() + "\\Software\\Vek\\Search=mine"};
  if (own.ToUTF8() < "4242") std::swap(users[0], users[1]);
  EXPECT_EQ(scan(6, "Software\\Vek\\Search"), users);

  // One root by its handle: the record takes that root's scope.
  std::vector<ScanRecord> found;
  ASSERT_TRUE(ScanRegistryTree(reg::HKEY_USERS, "4242\\Software\\Vek\\Search", "", "", Variant(), found, 0));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].scope, 5);
  found.clear();
  ASSERT_TRUE(ScanRegistryTree(reg::HKEY_CURRENT_USER, "Software\\Vek\\Search", "", "", Variant(), found, 0));
  EXPECT_EQ(found[0].scope, 0);
}

TEST_F(RegistrySearchTest, ViewsOfTheMachineSoftwareKey) {
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Views\\Which", "32", 1));
  ASSERT_TRUE(RegistryWriteString(1, "Software\\Vek\\Views\\Which", "64", 2));
  for (int view : {1, 2}) {
    std::vector<ScanRecord> found;
    ASSERT_TRUE(ScanRegistryKey(1, "Software\\Vek\\Views", "", "", Variant(), found, 0, view));
    EXPECT_EQ(found[0].value, Variant(view == 1 ? "32" : "64"));
  }
}

}  // namespace
}  // namespace vek
