// Translation variables: %NAME% values from HKEY_LOCAL_MACHINE\Software\Vek\Strings in translated
// texts. The values are read once per process, so each test runs in a fresh one on its own hive.
#include "vek/LanguageTag.h"
#include "vek/MBString.h"
#include "vek/Registry.h"
#include "vek/TransLoader.h"
#include "vek/Variant.h"

#include "tests/support/FreshProcess.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/XliffFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using vek::LanguageTag;
using vek::MBString;
using vek::TransLoader;
using namespace vek::testing;

constexpr int kMachine = 1;
constexpr int kView32 = 1;

bool SetVariable(const std::string& inName, const char* inValue) {
  return vek::RegistryWriteString(kMachine, MBString("Software\\Vek\\Strings\\" + inName), MBString(inValue), kView32);
}

std::string Expand(const char* inText, const char16_t* inLanguage = u"en-US") {
  return TransLoader::ExpandVariables(MBString(inText), LanguageTag(std::u16string(inLanguage))).GetUTF8();
}

// The process's locale says nothing; translations come only from the test's folder.
void QuietLanguage(const ScopedTempFolder& inFolder) {
  setenv("LC_ALL", "C", 1);
  setenv("VEK_TRANSLATION_DIRS", inFolder.Path().c_str(), 1);
}

TEST(TranslationVariablesTest, ExpandsByTheScanRules) {
  InFreshProcess([] {
    ScopedMachineRoot root;
    ScopedTempFolder folder;
    QuietLanguage(folder);
    folder.Write("de.xlf", XliffFile("de-DE", {{"Welcome %GREETING%", "Willkommen %GREETING%"}, {"Hello", "Hallo"}}));
    ASSERT_TRUE(SetVariable("CURRENT_YEAR", "2017"));
    ASSERT_TRUE(SetVariable("X", "for sure"));
    ASSERT_TRUE(SetVariable("B", "bee"));
    ASSERT_TRUE(SetVariable("SELF", "again %SELF%"));
    ASSERT_TRUE(SetVariable("OUTER", "<%INNER%>"));
    ASSERT_TRUE(SetVariable("INNER", "in"));
    ASSERT_TRUE(SetVariable("GREETING", "Hello"));
    ASSERT_TRUE(SetVariable("", "unnamed"));
    ASSERT_TRUE(vek::RegistryWriteValue(kMachine, MBString("Software\\Vek\\Strings"), MBString("NUMBER"),
                                        vek::Variant(7), false, kView32));
    ASSERT_TRUE(SetVariable("SUB\\inner", "a sub-key is no text"));

    struct Case {
      const char* mText;
      const char* mExpanded;
    } const cases[] = {
        {"Copyright 2008-%CURRENT_YEAR% Vek", "Copyright 2008-2017 Vek"},
        {"%CURRENT_YEAR% and %CURRENT_YEAR%", "2017 and 2017"},
        {"%current_year%", "%current_year%"},                // names are case-sensitive
        {"again: %SELF%", "again: %SELF%"},                  // a value naming itself is ignored
        {"100 % sure %X%", "100 % sure for sure"},           // a lone "%" before a space is skipped
        {"%A%B%", "%Abee"},                                  // the closing "%" of A opens B
        {"%OUTER%", "<in>"},                                 // inserted values are expanded too
        {"50%", "50%"},                                      // no closing "%"
        {"%CURRENT_YEAR", "%CURRENT_YEAR"},
        {"%%", "unnamed"},                                   // the empty name is the key's default value
        {"%NUMBER% and %SUB%", "7 and "},                    // a number reads as text, a sub-key as empty
        {"%UNKNOWN% %CURRENT_YEAR%", "%UNKNOWN% 2017"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.mText), c.mExpanded) << c.mText;

    // Translated first, then expanded; the values are translated into the same language.
    EXPECT_EQ(Expand("Welcome %GREETING%", u"de-DE"), "Willkommen Hallo");
    EXPECT_EQ(Expand("Welcome %GREETING%"), "Welcome Hello");

    // The same text twice is the same kept object.
    const MBString text("Year %CURRENT_YEAR%");
    const LanguageTag english(u"en-US");
    EXPECT_EQ(&TransLoader::ExpandVariables(text, english), &TransLoader::ExpandVariables(text, english));
    EXPECT_EQ(text.TranslateWithVariables().GetUTF8(), "Year 2017");
  });
}

TEST(TranslationVariablesTest, ValuesThatNameEachOtherEndTheExpansion) {
  InFreshProcess([] {
    ScopedMachineRoot root;
    ScopedTempFolder folder;
    QuietLanguage(folder);
    ASSERT_TRUE(SetVariable("P", "%Q%%Q%"));
    ASSERT_TRUE(SetVariable("Q", "%P%%P%"));
    ASSERT_TRUE(SetVariable("Y", "1999"));
    const std::string expanded = Expand("%P% in %Y%");
    // Each round doubles the text; the expansion stops with variables left in it.
    EXPECT_NE(expanded.find('%'), std::string::npos);
    EXPECT_LT(expanded.size(), 4096u);
    EXPECT_EQ(Expand("%Y%"), "1999") << "other texts are not affected";
  });
}

TEST(TranslationVariablesTest, WithoutTheKeyTextsStayAsTranslatedAndTheKeyIsReadOnce) {
  InFreshProcess([] {
    ScopedMachineRoot root;
    ScopedTempFolder folder;
    QuietLanguage(folder);
    const MBString text("Copyright 2008-%CURRENT_YEAR% Vek");
    const LanguageTag english(u"en-US");
    const MBString& expanded = TransLoader::ExpandVariables(text, english);
    EXPECT_EQ(expanded.GetUTF8(), "Copyright 2008-%CURRENT_YEAR% Vek");
    EXPECT_EQ(&expanded, &TransLoader::Lookup(text, english)) << "the plain translation itself";
    // Values written later take effect in a new process only.
    ASSERT_TRUE(SetVariable("CURRENT_YEAR", "2017"));
    EXPECT_EQ(Expand("%CURRENT_YEAR%!"), "%CURRENT_YEAR%!");
  });
}

}  // namespace
