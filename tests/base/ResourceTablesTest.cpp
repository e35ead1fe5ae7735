// Resource tables: registration rules, imports from recorded family libraries, hidden rows.
#include "vek/ResourceTables.h"

#include "tests/base/FakeLibraries.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace {

using vek::ResourceTables;
using namespace vek::testing;

class ResourceTablesTest : public ::testing::Test {
protected:
  void SetUp() override {
    mLoadLog = mFolder.File("loads.txt");
    setenv("VEK_FAKE_LOAD_LOG", mLoadLog.c_str(), 1);
  }
  void TearDown() override { unsetenv("VEK_FAKE_LOAD_LOG"); }
  int Loads() const { return CountLines(mLoadLog, "load"); }
  int StringImports() const { return CountLines(mLoadLog, "strings"); }
  int ErrorImports() const { return CountLines(mLoadLog, "errors"); }

  ScopedMachineRoot mRoot;
  ScopedTempFolder mFolder;
  std::string mLoadLog;
  ResourceTables mTables;
};

const ResourceTables::ErrorRegistration kOwnErrors[] = {
    {0x40370124, "Own message", "Own details", "ecOwn", 0, 0},
    {0x40370125, "unused", nullptr, nullptr, 0x80000002, 0},
    {0, nullptr, nullptr, nullptr, 0, 0},
};
const ResourceTables::StringRegistration kOwnStrings[] = {
    {0x80000002, "Own string"},
    {0, nullptr},
};

TEST_F(ResourceTablesTest, MissesAreTheSharedEmptyText) {
  for (const bool builtInOnly : {false, true}) {
    const char* texts[] = {mTables.GetErrorString(0x1234, builtInOnly), mTables.GetErrorDetails(0x1234, builtInOnly),
                           mTables.GetErrorName(0x1234, builtInOnly), mTables.FindText(0x1234, builtInOnly)};
    for (const char* text : texts) {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, "");
      EXPECT_EQ(text, texts[0]);
    }
  }
}

TEST_F(ResourceTablesTest, FirstRegistrationWinsAndLinksFollowStrings) {
  mTables.AddErrorRows(kOwnErrors, false);
  mTables.AddStrings(kOwnStrings, false);
  const ResourceTables::ErrorRegistration later[] = {{0x40370124, "Later", "Later", "ecLater", 0, 0},
                                                     {0, nullptr, nullptr, nullptr, 0, 0}};
  const ResourceTables::StringRegistration laterStrings[] = {{0x80000002, "Later"}, {0, "code 0 with a text"}, {0, nullptr}};
  mTables.AddErrorRows(later, false);
  mTables.AddStrings(laterStrings, false);
  EXPECT_STREQ(mTables.GetErrorString(0x40370124, true), "Own message");
  EXPECT_STREQ(mTables.GetErrorDetails(0x40370124, true), "Own details");
  EXPECT_STREQ(mTables.GetErrorName(0x40370124, true), "ecOwn");
  EXPECT_STREQ(mTables.GetErrorString(0x40370125, true), "Own string") << "the message string code wins";
  EXPECT_STREQ(mTables.GetErrorDetails(0x40370125, true), "") << "a null text is the empty text";
  EXPECT_STREQ(mTables.FindText(0x80000002, true), "Own string");
  EXPECT_STREQ(mTables.FindText(0, true), "code 0 with a text");
}

TEST_F(ResourceTablesTest, ImportsRecordedLibrariesOnceAndHidesTheirRows) {
  mTables.AddErrorRows(kOwnErrors, false);
  ASSERT_TRUE(RecordLibrary("AMissing", "/nonexistent/libVekMissing.so"));
  ASSERT_TRUE(RecordLibrary("VekFakeTables", kFakeTablesPath));
  ASSERT_TRUE(RecordLibrary("VekFakePlain", kFakePlainPath));

  // Built-in only: nothing is loaded and imported rows would not count.
  EXPECT_STREQ(mTables.GetErrorString(0x40370122, true), "");
  EXPECT_EQ(Loads(), 0);

  // The missing library is skipped; its failure does not stop the next one.
  EXPECT_STREQ(mTables.GetErrorString(0x40370122, false), "Imported message");
  EXPECT_EQ(Loads(), 2) << "every listed library is loaded, with tables or without";
  EXPECT_TRUE(mTables.GetStatus().IsOK());
  EXPECT_STREQ(mTables.GetErrorDetails(0x40370122, false), "Imported details for {file}");
  EXPECT_STREQ(mTables.GetErrorName(0x40370122, false), "ecImportedOne");
  EXPECT_STREQ(mTables.FindText(0x80000001, false), "Imported string one");
  EXPECT_STREQ(mTables.GetErrorName(0x40370124, false), "ecOwn") << "registered before the import";
  EXPECT_STREQ(mTables.GetErrorString(0x40370124, false), "Own message");
  // Links: the message follows its string code; details linked to a missing string are empty.
  EXPECT_STREQ(mTables.GetErrorString(0x40370123, false), "Imported linked message");
  EXPECT_STREQ(mTables.GetErrorDetails(0x40370123, false), "");
  EXPECT_EQ(Loads(), 2) << "loaded once";
  EXPECT_EQ(ErrorImports(), 1);

  // Imported rows are hidden from built-in lookups; own rows are not.
  EXPECT_STREQ(mTables.GetErrorString(0x40370122, true), "");
  EXPECT_STREQ(mTables.FindText(0x80000001, true), "");
  EXPECT_STREQ(mTables.GetErrorName(0x40370124, true), "ecOwn");
}

TEST_F(ResourceTablesTest, AStringLookupFirstLoadsOnlyStrings) {
  ASSERT_TRUE(RecordLibrary("VekFakeTables", kFakeTablesPath));
  EXPECT_STREQ(mTables.FindText(0x80000005, false), "Imported linked message");
  EXPECT_STREQ(mTables.FindText(0x80000001, false), "Imported string one");
  EXPECT_EQ(Loads(), 1);
  EXPECT_EQ(StringImports(), 1);
  EXPECT_EQ(ErrorImports(), 0);
  // The first error lookup imports again, strings and errors together.
  EXPECT_STREQ(mTables.GetErrorName(0x40370123, false), "ecImportedLinked");
  EXPECT_STREQ(mTables.GetErrorString(0x40370124, false), "Imported shadowed message");
  EXPECT_STREQ(mTables.GetErrorName(0x40370124, false), "") << "a null name is the empty text";
  EXPECT_STREQ(mTables.FindText(0x80000001, false), "Imported string one");
  EXPECT_EQ(Loads(), 2);
  EXPECT_EQ(StringImports(), 2);
  EXPECT_EQ(ErrorImports(), 1);
}

TEST_F(ResourceTablesTest, ALibraryMissingAnErrorAccessorAddsNoErrorRows) {
  mTables.ImportLibrary(kFakePartialPath, ResourceTables::kStrings | ResourceTables::kErrors);
  EXPECT_STREQ(mTables.FindText(0x80000001, false), "Imported string one");
  EXPECT_STREQ(mTables.GetErrorName(0x40370122, false), "");
  mTables.ImportLibrary(kFakePlainPath, ResourceTables::kStrings | ResourceTables::kErrors);
  EXPECT_TRUE(mTables.GetStatus().IsOK());
}

TEST_F(ResourceTablesTest, ImportedTextsAreCopiesThatOutliveTheLibrary) {
  mTables.ImportLibrary(kFakeTablesPath, ResourceTables::kErrors);
  EXPECT_EQ(StringImports(), 0) << "only the asked table";
  void* stillThere = dlopen(kFakeTablesPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(stillThere, nullptr) << "freed after the import";
  if (stillThere) dlclose(stillThere);
  // The library overwrote its texts when it was freed; ours are untouched.
  EXPECT_STREQ(mTables.GetErrorString(0x40370122, true), "");
  EXPECT_STREQ(mTables.GetErrorName(0x40370122, false), "ecImportedOne");
  EXPECT_STREQ(mTables.GetErrorDetails(0x40370122, false), "Imported details for {file}");
}

}  // namespace
