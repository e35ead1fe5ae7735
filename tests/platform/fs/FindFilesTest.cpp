#include "platform/fs/FindFiles.h"

#include "platform/wintypes/HResult.h"
#include "platform/fs/FileSystem.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::fs {
namespace {

TEST(FindFilesTest, MatchesLikeWindows) {
  const struct {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"noext", "*.*", true},     {"a.b.c", "*.*", true},      {"x", "*", true},
      {"a.TXT", "*.txt", true},   {"a.txt.bak", "*.txt", false}, {"atxt", "*.txt", false},
      {"a", "a.*", true},         {"a.b", "a.*", true},        {"ab", "a.*", false},
      {"abc", "*.", true},        {"a.c", "*.", false},        {"ab", "a?", true},
      {"a", "a?", true},          {"abc", "a?", false},        {"a.x", "a?.x", true},
      {"Report 1.PNG", "report*.png", true},
      {"\xC3\xA9t\xC3\xA9.png", "?t?.png", true},  // "?" takes a whole character
      {".", "*", true},           {"..", "*.*", true},         {"b.png", "a*", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

TEST(FindFilesTest, ListsMatchingEntriesInWindowsOrder) {
  vek::testing::ScopedTempFolder temp;
  for (const char* name : {"b.png", "A.png", "c.jpg", "noext"}) temp.Write(name, "x");
  temp.MakeFolder("Sub");
  std::vector<FindEntry> entries;
  ASSERT_TRUE(FindFiles(temp.Path() + "\\*.*", entries));
  std::vector<std::string> names;
  for (const FindEntry& entry : entries) names.push_back(entry.name + (entry.isDirectory ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"./", "../", "A.png", "b.png", "c.jpg", "noext", "Sub/"}));

  entries.clear();
  EXPECT_FALSE(FindFiles(temp.Path() + "/*.gif", entries));
  EXPECT_EQ(LastError(), com::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(FindFiles(temp.Path() + "/missing/*", entries));
  EXPECT_EQ(LastError(), com::ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace platform::fs
