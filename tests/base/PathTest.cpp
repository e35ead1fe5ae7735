#include "vek/FileUtilities.h"
#include "vek/Path.h"

#include "tests/support/ScopedMachineRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vek {
namespace {

// A path made without the separator test, so nothing on this machine changes the text.
Path Pure(const char* inText, int inKind = Path::kDefaultKind) { return Path(MBString(inText), inKind, false); }

std::string Text(const Path& inPath) { return inPath.GetText().ToUTF8(); }

// Drive paths map below the machine root: every test has its own.
class PathTest : public ::testing::Test {
protected:
  vek::testing::ScopedMachineRoot mRoot;
};

std::vector<std::string> Components(const Path& inPath) {
  std::vector<std::string> out;
  for (const MBString& component : inPath.GetComponents()) out.push_back(component.ToUTF8());
  return out;
}

TEST_F(PathTest, NormalisesFilePaths) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"c:/a//b/./c.txt", "c:\\a\\b\\c.txt"},
      {"C:\\a\\b\\..\\c", "C:\\a\\c"},
      {"C:\\a\\b\\..\\..\\c", "C:\\c"},
      {"C:\\..\\x", "C:\\..\\x"},  // the drive is never removed
      {"\\\\srv\\share\\x\\..\\y", "\\\\srv\\share\\y"},
      {"\\a\\..\\b", "\\a\\..\\b"},  // nor the first folder of a rooted path
      {"\\a\\b\\c\\..\\d", "\\a\\b\\d"},
      {"a\\..\\b", "a\\..\\b"},  // relative paths keep their ".."
      {".", ".\\"},
      {"..", "..\\"},
      {"./a", ".\\a"},
      {"a\\.\\.\\b", "a\\b"},
      {"a\\.", "a\\."},
      {"a\\b\\..", "a\\b\\.."},
      {"/tmp//x/", "\\tmp\\x\\"},
      {"C:\\a\\..\\", "C:\\"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(Pure(c.in)), c.out) << c.in;
}

TEST_F(PathTest, ReadsPartsOfADrivePath) {
  const Path path = Pure("C:/x//y/./z.txt");
  ASSERT_EQ(Text(path), "C:\\x\\y\\z.txt");
  const struct {
    uint32_t flags;
    const char* parts;
  } cases[] = {
      {0x2, "C:\\x\\y\\"},   {0x4, "z"},         {0x8, "txt"},           {12, "z.txt"},
      {14, "C:\\x\\y\\z.txt"}, {0x2 | 0x800, "x\\y\\"}, {0x2 | 0x10, "C:\\x\\y"}, {0x400, "y"},
      {0x1000, "C:\\x\\"},   {0x1, "C:"},         {0x2 | 0x20, "C:/x/y/"}, {0x2 | 0x4, "C:\\x\\y\\z"},
      {0x2 | 0x8, "txt"},    {0x4 | 0x10, "z"},   {72, "txt"},            {0x2000, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(path.GetParts(c.flags).ToUTF8(), c.parts) << std::hex << c.flags;
  EXPECT_EQ(Pure("C:\\A\\Photo.JPG").GetParts(0x48).ToUTF8(), "jpg");
}

TEST_F(PathTest, SplitsNamesAndComponents) {
  EXPECT_EQ(Pure("archive.tar.gz").GetParts(0x4).ToUTF8(), "archive.tar");
  EXPECT_EQ(Pure("archive.tar.gz").GetParts(0x8).ToUTF8(), "gz");
  EXPECT_EQ(Pure(".profile").GetParts(0x4).ToUTF8(), "");
  EXPECT_EQ(Pure(".profile").GetParts(0x8).ToUTF8(), "profile");
  EXPECT_EQ(Pure("noext").GetParts(0x8).ToUTF8(), "");

  const Path relative = Pure("a\\b.txt");
  EXPECT_EQ(Components(relative), (std::vector<std::string>{".", "a", "b.txt"}));
  EXPECT_EQ(relative.GetParts(0x2).ToUTF8(), ".\\a\\");
  EXPECT_FALSE(relative.IsAbsolute());
  EXPECT_EQ(Components(Pure("\\\\srv\\share\\y")), (std::vector<std::string>{"", "srv", "share", "y"}));
  EXPECT_EQ(Pure("\\\\srv\\share\\y").GetParts(0x2).ToUTF8(), "\\\\srv\\share\\");
  EXPECT_EQ(Components(Pure("\\tmp\\x")), (std::vector<std::string>{"tmp", "x"}));
  EXPECT_EQ(Pure("\\tmp\\x").GetParts(0x2).ToUTF8(), "\\tmp\\");
  EXPECT_EQ(Pure("\\x").GetParts(0x2).ToUTF8(), "\\");
  EXPECT_EQ(Pure("C:\\dir\\").GetParts(12).ToUTF8(), "");
}

TEST_F(PathTest, KeepsLocatorsAsGiven) {
  const Path locator = Pure("window://My Title?hwnd=42&class=Edit");
  EXPECT_TRUE(locator.IsLocator());
  EXPECT_EQ(Text(locator), "window://My Title?hwnd=42&class=Edit");
  EXPECT_EQ(Components(locator), (std::vector<std::string>{"window", "My Title", "hwnd=42&class=Edit"}));
  EXPECT_EQ(locator.GetParts(0x2000).ToUTF8(), "window");
  EXPECT_EQ(locator.GetParts(0x4000).ToUTF8(), "My Title");
  EXPECT_EQ(locator.GetParts(0x8000).ToUTF8(), "hwnd=42&class=Edit");
  EXPECT_EQ(locator.GetParts(0x4000 | 0x8000).ToUTF8(), "My Title?hwnd=42&class=Edit");
  EXPECT_EQ(locator.GetParts(14).ToUTF8(), "window://My Title?hwnd=42&class=Edit");
  EXPECT_EQ(locator.GetParts(0x2000 | 0x40).ToUTF8(), "window");
  EXPECT_EQ(locator.GetParts(0x8).ToUTF8(), "");
  EXPECT_TRUE(locator.IsAbsolute());

  EXPECT_EQ(Components(Pure("gen://transparent")), (std::vector<std::string>{"gen", "transparent"}));
  EXPECT_EQ(Pure("gen://transparent").GetParts(0x4000 | 0x8000).ToUTF8(), "transparent");
  EXPECT_EQ(Text(Pure("a//b/./c", 2)), "a//b/./c");  // kind 2 is always a locator
  EXPECT_EQ(Pure("nothing", 2).GetParts(0x2000).ToUTF8(), "nothing");
  EXPECT_FALSE(Pure("C:").IsLocator());  // its ":" is at index 1
  EXPECT_TRUE(Pure("dir/a:b").IsLocator());
  EXPECT_FALSE(Pure("a:b:c", 1).IsLocator());  // a kind without bit 2 is always a file path
}

TEST_F(PathTest, LeadingSlashIsAlwaysAFilePath) {
  const Path path = Pure("/tmp/cam:0/x.raw");
  EXPECT_FALSE(path.IsLocator());
  EXPECT_EQ(Text(path), "\\tmp\\cam:0\\x.raw");
  EXPECT_FALSE(Pure("\\srv:1\\x").IsLocator());
}

TEST_F(PathTest, SetsParts) {
  Path path = Pure("C:\\a\\old.txt");
  EXPECT_TRUE(path.SetParts(MBString("new.dat"), 0x4 | 0x8));
  EXPECT_EQ(Text(path), "C:\\a\\new.dat");

  path = Pure("C:\\a\\old.txt");
  EXPECT_TRUE(path.SetParts(MBString("bmp"), 0x8));
  EXPECT_EQ(Text(path), "C:\\a\\old.bmp");

  path = Pure("C:\\a\\old.txt");
  EXPECT_FALSE(path.SetParts(MBString("bmp"), 0x8 | 0x100));
  EXPECT_EQ(Text(path), "C:\\a\\old.txt");

  path = Pure("C:\\a\\old");
  EXPECT_TRUE(path.SetParts(MBString("bmp"), 0x8 | 0x200));  // an empty extension is replaced
  EXPECT_EQ(Text(path), "C:\\a\\old.bmp");

  path = Pure("C:\\a\\old.txt");
  EXPECT_TRUE(path.SetParts(MBString("D:/other"), 0x2));
  EXPECT_EQ(Text(path), "D:\\other\\old.txt");

  path = Pure("C:\\a\\old.txt");
  EXPECT_FALSE(path.SetParts(MBString("x"), 0));
}

TEST_F(PathTest, AppendsToParts) {
  Path folder = Pure("C:\\lib\\");
  EXPECT_TRUE(folder.AppendToPart(MBString("VekResource.dll"), 14));  // the library loader's use
  EXPECT_EQ(Text(folder), "C:\\lib\\VekResource.dll");
  EXPECT_EQ(Text(Path::Combine(Pure("C:\\lib\\"), MBString("a/b.txt"), 14)), "C:\\lib\\a\\b.txt");

  Path name = Pure("C:\\a\\photo.jpg");
  EXPECT_TRUE(name.AppendToPart(MBString("-rot90"), 0x4));
  EXPECT_EQ(Text(name), "C:\\a\\photo-rot90.jpg");

  Path inFolder = Pure("C:\\a\\photo.jpg");
  EXPECT_TRUE(inFolder.AppendToPart(MBString("b"), 0x2));
  EXPECT_EQ(Text(inFolder), "C:\\a\\b\\photo.jpg");

  EXPECT_FALSE(inFolder.AppendToPart(MBString("x"), 0x40));
}

TEST_F(PathTest, MakesPathsAbsolute) {
  Path relative = Pure("..\\b\\c.txt");
  EXPECT_FALSE(relative.MakeAbsolute(Pure("C:\\a")));  // the base must end with "\"
  EXPECT_FALSE(relative.MakeAbsolute(Pure(".\\x\\")));  // and be absolute
  EXPECT_TRUE(relative.MakeAbsolute(Pure("C:\\a\\z\\")));
  EXPECT_EQ(Text(relative), "C:\\a\\b\\c.txt");
  EXPECT_TRUE(relative.IsAbsolute());
  EXPECT_FALSE(relative.MakeAbsolute(Pure("C:\\other\\")));  // already absolute

  EXPECT_TRUE(Pure("\\tmp").IsAbsolute());
  EXPECT_TRUE(Pure("\\\\srv\\s").IsAbsolute());
  EXPECT_FALSE(Pure("..\\x").IsAbsolute());

  // The form with a base folder resolves only against an absolute base.
  EXPECT_EQ(Text(Path(MBString("x.txt"), MBString("."), 3, true)), "x.txt");
  EXPECT_EQ(Text(Path(MBString("x.txt"), MBString("C:\\base"), 3, true)), "C:\\base\\x.txt");
  EXPECT_EQ(Text(Path(MBString("x.txt"), MBString("C:\\base"), 3, false)), "x.txt");
}

TEST_F(PathTest, ReplacesFileExtensions) {
  const struct {
    const char* in;
    bool onlyWhenNone;
    bool result;
    const char* out;
  } cases[] = {
      {"dir.old\\file", false, true, "dir.old\\file.ext"},
      {"f.txt", true, false, "f.txt"},
      {"f.txt", false, true, "f.ext"},
      {"a.b.c", false, true, "a.b.ext"},
      {"plain", true, true, "plain.ext"},
  };
  for (const auto& c : cases) {
    MBString text(c.in);
    EXPECT_EQ(ReplaceFileExtension(text, MBString("ext"), c.onlyWhenNone), c.result) << c.in;
    EXPECT_EQ(text.ToUTF8(), c.out) << c.in;
  }
}

TEST_F(PathTest, FindsParentFolders) {
  EXPECT_EQ(ParentFolderOf("C:\\x"), "C:\\");
  EXPECT_EQ(ParentFolderOf("x"), ".");
  EXPECT_EQ(ParentFolderOf("a\\b\\c"), "a\\b");
  EXPECT_EQ(ParentFolderOf("a/b/c"), "a/b");
  EXPECT_EQ(ParentFolderOf("C:"), "\\");
  EXPECT_EQ(ParentFolderOf("\\x"), ".");
}

TEST_F(PathTest, OrdersIgnoringCase) {
  EXPECT_TRUE(LessIgnoringCase(MBString("a"), MBString("B")));
  EXPECT_FALSE(LessIgnoringCase(MBString("B"), MBString("a")));
  EXPECT_FALSE(LessIgnoringCase(MBString("A"), MBString("a")));
  EXPECT_TRUE(LessIgnoringCase(MBString("\xC3\xA9" "b"), MBString("\xC3\x89" "c")));  // "éb" before "Éc"
}

TEST(ComparablePathTest, SlashesCaseAndOneTrailingBackslash) {
  EXPECT_EQ(MakeComparablePath(MBString("C:/Program Files/Vek/")).ToUTF8(), "c:\\program files\\vek");
  EXPECT_EQ(MakeComparablePath(MBString("C:\\Windows\\\\")).ToUTF8(), "c:\\windows\\");
  EXPECT_EQ(MakeComparablePath(MBString("C:\\")).ToUTF8(), "c:");
  EXPECT_EQ(MakeComparablePath(MBString("")).ToUTF8(), "");
}

}  // namespace
}  // namespace vek
