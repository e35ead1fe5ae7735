// Resource tables: registration rules, imports from recorded family libraries, hidden rows, and the
// own-row counts, index walks and code links behind a library's table exports.
#include "vek/ResourceTables.h"

#include "tests/base/FakeLibraries.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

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

// Own rows only, the way a library's table exports read them: counts, codes by index, text and
// details codes and texts, walked the way an importer walks them.
struct OwnView {
  std::vector<uint32_t> mErrors;
  std::vector<uint32_t> mStrings;
  std::vector<std::string> mTexts;
  std::vector<uint32_t> mLinks;
  bool operator==(const OwnView&) const = default;
};

OwnView ReadOwnView(ResourceTables& ioTables) {
  OwnView view;
  for (int i = -1; i <= ioTables.GetErrorCount(true); ++i) {
    const uint32_t code = ioTables.GetErrorCodeByIndex(i, true);
    view.mErrors.push_back(code);
    view.mTexts.push_back(ioTables.GetErrorString(code, true));
    view.mTexts.push_back(ioTables.GetErrorDetails(code, true));
    view.mTexts.push_back(ioTables.GetErrorName(code, true));
    view.mLinks.push_back(ioTables.GetErrorStringCode(code, true));
    view.mLinks.push_back(ioTables.GetErrorDetailsCode(code, true));
  }
  for (int i = -1; i <= ioTables.GetStringCount(true); ++i) {
    const uint32_t code = ioTables.GetStringCodeByIndex(i, true);
    view.mStrings.push_back(code);
    view.mTexts.push_back(ioTables.FindText(code, true));
  }
  return view;
}

TEST_F(ResourceTablesTest, CountsAndIndexWalksFollowUnsignedCodeOrder) {
  const ResourceTables::ErrorRegistration errors[] = {
      {0x40370138, "ResourceCodeGroupCheck", nullptr, "ecDSSCodeCount", 0, 0},
      {0x00000000, "No Error", nullptr, "ecNoError", 0, 0},
      {0x40370102, nullptr, "details stay", "ecDSSFilterGraphCreation", 0x80000004, 0x80000002},
      {0, nullptr, nullptr, nullptr, 0, 0}};
  const ResourceTables::StringRegistration strings[] = {
      {0xC0000005, "LumoraMovie"}, {0x80000004, "DirectShow"}, {0x80000002, "General"}, {0, nullptr}};
  mTables.AddErrorRows(errors, false);
  mTables.AddStrings(strings, false);

  ASSERT_EQ(mTables.GetErrorCount(true), 3);
  EXPECT_EQ(mTables.GetErrorCodeByIndex(0, true), 0u) << "the first code is ecNoError's";
  EXPECT_EQ(mTables.GetErrorCodeByIndex(1, true), 0x40370102u);
  EXPECT_EQ(mTables.GetErrorCodeByIndex(2, true), 0x40370138u);
  EXPECT_EQ(mTables.GetErrorCodeByIndex(3, true), 0u);
  EXPECT_EQ(mTables.GetErrorCodeByIndex(-1, true), 0u);
  ASSERT_EQ(mTables.GetStringCount(true), 3);
  EXPECT_EQ(mTables.GetStringCodeByIndex(0, true), 0x80000002u);
  EXPECT_EQ(mTables.GetStringCodeByIndex(2, true), 0xC0000005u) << "codes with bit 31 set sort as unsigned";

  EXPECT_EQ(mTables.GetErrorStringCode(0x40370102, true), 0x80000004u);
  EXPECT_EQ(mTables.GetErrorDetailsCode(0x40370102, true), 0x80000002u);
  EXPECT_STREQ(mTables.GetErrorString(0x40370102, true), "DirectShow");
  EXPECT_STREQ(mTables.GetErrorDetails(0x40370102, true), "General") << "the details code wins over the text";
  EXPECT_EQ(mTables.GetErrorStringCode(0x40370138, true), 0u);
  EXPECT_EQ(mTables.GetErrorStringCode(0x12345678, true), 0u);
  EXPECT_EQ(mTables.GetErrorDetailsCode(0x12345678, false), 0u);
}

TEST_F(ResourceTablesTest, OwnRowAnswersStayTheSameAfterAnImport) {
  const ResourceTables::ErrorRegistration errors[] = {{0x40370122, "Own region message", nullptr, "ecOwnRegion", 0, 0},
                                                      {0x40370125, nullptr, nullptr, "ecOwnLinked", 0x80000005, 0},
                                                      {0, nullptr, nullptr, nullptr, 0, 0}};
  const ResourceTables::StringRegistration strings[] = {{0x80000002, "Own general"}, {0, nullptr}};
  mTables.AddErrorRows(errors, false);
  mTables.AddStrings(strings, false);
  ASSERT_TRUE(RecordLibrary("VekFakeTables", kFakeTablesPath));
  const OwnView before = ReadOwnView(mTables);
  EXPECT_EQ(Loads(), 0) << "own-row lookups never load another library";

  // What the error dialog's lookups do: import every recorded library's rows, and some more.
  EXPECT_STREQ(mTables.GetErrorName(0x40370123, false), "ecImportedLinked");
  const ResourceTables::ErrorRegistration imported[] = {{0x40370700, "only imported", nullptr, "ecOnlyImported", 0, 0},
                                                        {0, nullptr, nullptr, nullptr, 0, 0}};
  mTables.AddErrorRows(imported, true);
  EXPECT_EQ(Loads(), 1);
  EXPECT_EQ(mTables.GetErrorCount(false), 5);
  EXPECT_EQ(mTables.GetStringCount(false), 3);

  EXPECT_EQ(ReadOwnView(mTables), before);
  EXPECT_EQ(mTables.GetErrorStringCode(0x40370123, true), 0u) << "imported: unknown to own-row lookups";
  EXPECT_EQ(mTables.GetErrorStringCode(0x40370123, false), 0x80000005u);
  EXPECT_STREQ(mTables.GetErrorString(0x40370700, true), "");
  // The own linked row now finds an imported string only when imported rows count.
  EXPECT_STREQ(mTables.GetErrorString(0x40370125, true), "");
  EXPECT_STREQ(mTables.GetErrorString(0x40370125, false), "Imported linked message");
}

}  // namespace
