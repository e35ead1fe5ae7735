// libVekResource.so as programs use it: loaded into a fresh process and bound by name only. Its
// tables against the rules of their lists (counts, markers, links), the listed examples, the
// translation at load, the recorded path, and answers that an import elsewhere leaves alone.
#include "unit_vek_resource/VekResourceExports.h"

#include "platform/dl/DynamicLibrary.h"
#include "vek/FamilyConstants.h"
#include "vek/Registry.h"
#include "vek/ResourceTables.h"

#include "tests/base/FakeLibraries.h"
#include "tests/support/FreshProcess.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/XliffFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace vek::testing;
using vek::MBString;

const std::string kLibraryPath = VEK_RESOURCE_LIBRARY;
const char kMarkerText[] = "ResourceCodeGroupCheck";

// The ten exports, bound by name.
struct Exports {
  explicit Exports(const platform::dl::DynamicLibrary& inLibrary)
      : errorCount(inLibrary.Function<vek::VekGetCountFunction>("VekGetErrorCount")),
        errorCode(inLibrary.Function<vek::VekGetCodeFunction>("VekGetErrorCode")),
        errorString(inLibrary.Function<vek::VekGetTextFunction>("VekGetErrorString")),
        errorDetails(inLibrary.Function<vek::VekGetTextFunction>("VekGetErrorDetails")),
        errorName(inLibrary.Function<vek::VekGetTextFunction>("VekGetErrorName")),
        errorStringCode(inLibrary.Function<vek::VekGetLinkFunction>("VekGetErrorStringCode")),
        errorDetailsCode(inLibrary.Function<vek::VekGetLinkFunction>("VekGetErrorDetailsCode")),
        stringCount(inLibrary.Function<vek::VekGetCountFunction>("VekGetStringCount")),
        stringCode(inLibrary.Function<vek::VekGetCodeFunction>("VekGetStringCode")),
        string(inLibrary.Function<vek::VekGetTextFunction>("VekGetString")) {}
  bool Complete() const {
    return errorCount && errorCode && errorString && errorDetails && errorName && errorStringCode &&
           errorDetailsCode && stringCount && stringCode && string;
  }
  vek::VekGetCountFunction errorCount;
  vek::VekGetCodeFunction errorCode;
  vek::VekGetTextFunction errorString, errorDetails, errorName;
  vek::VekGetLinkFunction errorStringCode, errorDetailsCode;
  vek::VekGetCountFunction stringCount;
  vek::VekGetCodeFunction stringCode;
  vek::VekGetTextFunction string;
};

// Everything the exports answer, walked as an importer walks them, plus the edges.
struct Answers {
  std::vector<uint32_t> mErrorCodes;
  std::vector<uint32_t> mStringCodes;
  std::vector<std::string> mTexts;
  std::vector<uint32_t> mLinks;
  bool operator==(const Answers&) const = default;
};

Answers ReadAnswers(const Exports& inExports) {
  Answers answers;
  for (int i = -1; i <= inExports.errorCount(); ++i) {
    const uint32_t code = inExports.errorCode(i);
    answers.mErrorCodes.push_back(code);
    answers.mTexts.push_back(inExports.errorString(code));
    answers.mTexts.push_back(inExports.errorDetails(code));
    answers.mTexts.push_back(inExports.errorName(code));
    answers.mLinks.push_back(inExports.errorStringCode(code));
    answers.mLinks.push_back(inExports.errorDetailsCode(code));
  }
  for (int i = -1; i <= inExports.stringCount(); ++i) {
    const uint32_t code = inExports.stringCode(i);
    answers.mStringCodes.push_back(code);
    answers.mTexts.push_back(inExports.string(code));
  }
  return answers;
}

// A fresh machine root and translations only from the test's folder; the locale says nothing.
class LibraryEnvironment {
public:
  LibraryEnvironment() {
    setenv("LC_ALL", "C", 1);
    setenv("VEK_TRANSLATION_DIRS", mFolder.Path().c_str(), 1);
  }
  bool Load() {
    if (!mLibrary.Open(kLibraryPath)) ADD_FAILURE() << mLibrary.LastError();
    return mLibrary.IsOpen();
  }
  ScopedMachineRoot mRoot;
  ScopedTempFolder mFolder;
  platform::dl::DynamicLibrary mLibrary;
};

TEST(VekResourceTest, TablesKeepTheRulesOfTheirLists) {
  InFreshProcess([] {
    LibraryEnvironment environment;
    ASSERT_TRUE(environment.Load());
    const Exports exports(environment.mLibrary);
    ASSERT_TRUE(exports.Complete());

    // 54 strings; 230 errors of the base library and 184 of the products, markers included.
    const int errorCount = exports.errorCount();
    const int stringCount = exports.stringCount();
    EXPECT_EQ(stringCount, 54);
    ASSERT_EQ(errorCount, 414);
    EXPECT_EQ(exports.errorCode(-1), 0u);
    EXPECT_EQ(exports.errorCode(errorCount), 0u);
    EXPECT_EQ(exports.stringCode(-1), 0u);
    EXPECT_EQ(exports.stringCode(stringCount), 0u);

    std::set<uint32_t> strings;
    std::vector<uint32_t> stringMarkers;
    for (int i = 0; i < stringCount; ++i) {
      const uint32_t code = exports.stringCode(i);
      EXPECT_TRUE(code & 0x80000000u) << std::hex << code;
      if (!strings.empty()) {
        EXPECT_GT(code, *strings.rbegin()) << "ascending and unique";
      }
      strings.insert(code);
      if (std::string(exports.string(code)) == kMarkerText) stringMarkers.push_back(code);
    }
    EXPECT_EQ(stringMarkers, (std::vector<uint32_t>{0x8000001E, 0x80110001, 0x80700005, 0xC000000D, 0xC0100004}));

    int base = 0;
    uint32_t previous = 0;
    std::map<uint32_t, std::vector<uint32_t>> groups;  // group base to its codes
    std::map<uint32_t, uint32_t> markers;               // group base to its marker
    for (int i = 0; i < errorCount; ++i) {
      const uint32_t code = exports.errorCode(i);
      if (i > 0) {
        EXPECT_GT(code, previous) << "ascending and unique";
      }
      previous = code;
      EXPECT_FALSE(code & 0x80000000u) << std::hex << code;
      base += !(code & 0x40000000u);
      const uint32_t link = exports.errorStringCode(code);
      if (link != 0) {
        EXPECT_TRUE(strings.count(link)) << std::hex << code << " names a missing string " << link;
        EXPECT_STREQ(exports.errorString(code), exports.string(link)) << std::hex << code;
      }
      EXPECT_EQ(exports.errorDetailsCode(code), 0u) << "no row has a details code";
      const std::string name = exports.errorName(code);
      EXPECT_EQ(name.rfind("ec", 0), 0u) << std::hex << code;
      if (std::string(exports.errorString(code)) == kMarkerText) {
        markers[code & 0xFFFFFF00u] = code;
        EXPECT_TRUE(name.ends_with("Count") || (code == 0x00100419 && name == "ecCheckerCodeCode")) << name;
      } else {
        groups[code & 0xFFFFFF00u].push_back(code);
      }
    }
    EXPECT_EQ(base, 230);
    EXPECT_EQ(markers.size(), 23u);
    // A marker is the group's next free index: past every code of its group, and right after the
    // last one but where the list leaves an index out (0x40370005). Two groups are their marker
    // alone, two have none.
    for (const auto& [group, marker] : markers) {
      if (group == 0x00100000 || group == 0x00100100) {
        EXPECT_FALSE(groups.count(group)) << std::hex << group;
        continue;
      }
      ASSERT_TRUE(groups.count(group)) << std::hex << group;
      EXPECT_EQ(marker, groups[group].back() + (group == 0x40370000 ? 2 : 1)) << std::hex << group;
    }
    EXPECT_FALSE(markers.count(0x00300100));
    EXPECT_FALSE(markers.count(0x00300200));
    EXPECT_TRUE(groups.count(0x00300100) && groups.count(0x00300200));
  });
}

TEST(VekResourceTest, TheListedExamples) {
  InFreshProcess([] {
    LibraryEnvironment environment;
    ASSERT_TRUE(environment.Load());
    const Exports exports(environment.mLibrary);
    ASSERT_TRUE(exports.Complete());

    EXPECT_EQ(exports.errorCode(0), 0u);
    EXPECT_STREQ(exports.errorString(0), "No Error");
    EXPECT_STREQ(exports.errorName(0), "ecNoError");
    EXPECT_STREQ(exports.errorString(0x00000001), " ");
    EXPECT_EQ(exports.errorStringCode(0x40370102), 0x80000004u);
    EXPECT_STREQ(exports.errorString(0x40370102), "Internal DirectShow Error. You may need to restart Windows.");
    EXPECT_STREQ(exports.string(0x80700005), kMarkerText);
    EXPECT_STREQ(exports.errorDetails(0x40370201), "{FILE}");
    EXPECT_STREQ(exports.errorName(0x40B10009), "ecLumoraDisplayControlCodeCount");
    EXPECT_STREQ(exports.errorString(0x00310000), "General Internal Error. You may need to restart Windows.");
    EXPECT_STREQ(exports.errorDetails(0x00310000), "");
    EXPECT_STREQ(exports.errorString(0x00100400), "This system does not match the base requirements for this application.");
    EXPECT_STREQ(exports.errorDetails(0x00100400), "Windows 2000 SP4, or Windows XP SP2 or higher is required.");
    EXPECT_STREQ(exports.errorName(0x00100419), "ecCheckerCodeCode");
    EXPECT_STREQ(exports.errorString(0x40000201), "Error loading display profile");
    EXPECT_STREQ(exports.string(0x80700000), "Error");
    EXPECT_STREQ(exports.string(0x80700004), ".html");
    EXPECT_STREQ(exports.errorString(0x00110004), "b({B}) is not less than a({A},{A:%.0f}) ");
    EXPECT_STREQ(exports.errorString(0x40B00008), "The file \"{FILE}\" appears to be missing.");
    // Without translation variables the copyright line stays as written.
    EXPECT_STREQ(exports.string(0x8000000F), vek::kCopyrightLine);
    // The control panel's pass phrase is a placeholder that authenticates nothing.
    EXPECT_STREQ(exports.string(0xC0000001), "NotRealSecretPhrase!");

    // Unknown codes: the shared empty text, never null, and code 0.
    for (const uint32_t unknown : {0x40370700u, 0x12345678u, 0x80000099u}) {
      ASSERT_NE(exports.errorString(unknown), nullptr);
      EXPECT_STREQ(exports.errorString(unknown), "");
      EXPECT_STREQ(exports.errorDetails(unknown), "");
      EXPECT_STREQ(exports.errorName(unknown), "");
      EXPECT_STREQ(exports.string(unknown), "");
      EXPECT_EQ(exports.errorStringCode(unknown), 0u);
      EXPECT_EQ(exports.errorDetailsCode(unknown), 0u);
    }
    EXPECT_EQ(exports.errorString(0x40370102), exports.errorString(0x40370102)) << "texts stay where they are";

    // Loading recorded the library's path for the family's programs, in the 32-bit view only.
    EXPECT_EQ(vek::RegistryGetString(1, MBString("Software\\Vek\\Dlls\\VekResource"), false, 1), kLibraryPath);
    EXPECT_EQ(vek::RegistryGetString(1, MBString("Software\\Vek\\Dlls\\VekResource"), false, 2), "");
  });
}

TEST(VekResourceTest, TranslatesAtLoadWhatItsListsTranslate) {
  InFreshProcess([] {
    LibraryEnvironment environment;
    environment.mFolder.Write(
        "de.xlf", XliffFile("de-DE", {{"Error", "Fehler"},
                                      {"Error loading display profile", "kept in English"},
                                      {"Internal DirectShow Error. You may need to restart Windows.", "DirectShow-Fehler."},
                                      {"Windows 2000 or higher is required.", "Windows 2000 oder neuer."},
                                      {"Could not open file {FILE} for reading", "kept in English"},
                                      {".html", "kept as it is"},
                                      {"Dummy text (for status util check)", "kept in English"},
                                      {vek::kCopyrightLine, "(c) 2008-%CURRENT_YEAR% Vek, deutsch"},
                                      {"2031", "zweitausendeinunddreissig"}}));
    ASSERT_TRUE(vek::RegistryWriteString(1, MBString("Software\\Vek\\LanguageOverride"), MBString("de-DE"), 1));
    ASSERT_TRUE(vek::RegistryWriteString(1, MBString("Software\\Vek\\Strings\\CURRENT_YEAR"), MBString("2031"), 1));
    ASSERT_TRUE(environment.Load());
    const Exports exports(environment.mLibrary);
    ASSERT_TRUE(exports.Complete());

    EXPECT_STREQ(exports.string(0x80700000), "Fehler");
    EXPECT_STREQ(exports.errorString(0x40370102), "DirectShow-Fehler.") << "through its text code";
    EXPECT_STREQ(exports.errorString(0x40000201), "Error loading display profile");
    EXPECT_STREQ(exports.errorDetails(0x00100401), "Windows 2000 oder neuer.");
    EXPECT_STREQ(exports.errorDetails(0x00110000), "Could not open file {FILE} for reading");
    EXPECT_STREQ(exports.string(0x80700004), ".html");
    EXPECT_STREQ(exports.string(0x80000000), "Dummy text (for status util check)");
    // Translated, then the variable's (translated) value put in.
    EXPECT_STREQ(exports.string(0x8000000F), "(c) 2008-zweitausendeinunddreissig Vek, deutsch");
  });
}

TEST(VekResourceTest, AnImportOfTheTablesElsewhereLeavesTheExportsAlone) {
  InFreshProcess([] {
    LibraryEnvironment environment;
    ASSERT_TRUE(RecordLibrary("VekFakeTables", kFakeTablesPath));
    ASSERT_TRUE(environment.Load());
    const Exports exports(environment.mLibrary);
    ASSERT_TRUE(exports.Complete());
    const Answers before = ReadAnswers(exports);

    // This process's own tables import every recorded library: the resource library (it recorded
    // itself) and the fake one, whose rows overlap it.
    vek::ResourceTables& tables = vek::ResourceTables::Instance();
    EXPECT_STREQ(tables.GetErrorName(0x00100419, false), "ecCheckerCodeCode");
    EXPECT_STREQ(tables.GetErrorName(0x00100419, true), "") << "imported rows";
    EXPECT_EQ(tables.GetErrorCount(false), 414) << "the fake library's codes are all the resource library's";

    EXPECT_EQ(ReadAnswers(exports), before);
    EXPECT_EQ(exports.errorStringCode(0x40370102), 0x80000004u);
  });
}

}  // namespace
