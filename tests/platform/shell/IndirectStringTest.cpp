// Indirect strings: the string files of resource-only libraries, the choice of language and the
// "@<path>,-<id>" sources with their results and buffer rules.
#include "platform/shell/IndirectString.h"
#include "platform/shell/StringData.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::shell {
namespace {

using com::E_INVALIDARG;
using com::HRESULT;
using com::HRESULT_FROM_WIN32;
using com::S_OK;
using vek::testing::ScopedMachineRoot;
using vek::testing::ScopedTempFolder;

// Three languages of one family, English last; pt-PT lacks 2, pt-BR and pt-PT lack 3.
const char kPortuguese[] =
    "# comment\r\n"
    "[0x0416 pt-BR]\r\n"
    "1=Abrir\r\n"
    "2=Fechar\r\n"
    "\r\n"
    "[0x0816 pt-PT]\n"
    "1=Abrir (PT)\n"
    "[0x0409 en-US]\n"
    "1=Open\n"
    "2=Close\n"
    "3=Quit\n";

std::vector<StringSection> Parse(const std::string& inText) {
  std::vector<StringSection> sections;
  EXPECT_TRUE(ParseStringData(inText, sections)) << inText;
  return sections;
}

std::u16string Find(const std::vector<const StringSection*>& inChoice, uint16_t inId) {
  const std::u16string* text = FindString(inChoice, inId);
  return text ? *text : u"<none>";
}

TEST(StringDataTest, ReadsSectionsEscapesAndUtf8) {
  const std::string text = std::string(kPortuguese) + "[0x0407 de-DE]\n" +
                           "65535=a\\\\b\\nc\\td\n" + "0=\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80\n" + "7=\n";
  vek::testing::AddFuzzSeed("strings", "four-languages", vek::testing::Bytes(text.begin(), text.end()));
  const std::vector<StringSection> sections = Parse(text);
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[0].mLanguage, 0x0416);
  EXPECT_EQ(sections[0].mTag, u"pt-BR");
  EXPECT_EQ(sections[1].mStrings.at(1), u"Abrir (PT)");
  EXPECT_EQ(sections[2].mStrings.size(), 3u);
  EXPECT_EQ(sections[3].mStrings.at(65535), u"a\\b\nc\td");
  EXPECT_EQ(sections[3].mStrings.at(0), u"\u00FC \u20AC \U0001F600");
  EXPECT_EQ(sections[3].mStrings.at(7), u"");
  EXPECT_TRUE(Parse("").empty());
  EXPECT_TRUE(Parse("# only a comment\n\n").empty());
}

TEST(StringDataTest, RefusesMalformedLinesWithTheirNumber) {
  struct Case {
    const char* mText;
    size_t mLine;
  } const cases[] = {
      {"1=before any section\n", 1},
      {"[0x0409 en-US]\n1=a\n1=again\n", 3},
      {"[0x0409 en-US]\n[0x0409 en-GB]\n", 2},
      {"[0409 en-US]\n", 1},
      {"[0x409 en-US]\n", 1},
      {"[0x04G9 en-US]\n", 1},
      {"[0x0409 en US]\n", 1},
      {"[0x0409 ]\n", 1},
      {"[0x0409 en-US\n", 1},
      {"[0x0409 en-US]\n65536=too large\n", 2},
      {"[0x0409 en-US]\n123456=too long\n", 2},
      {"[0x0409 en-US]\n=no id\n", 2},
      {"[0x0409 en-US]\n1a=letters\n", 2},
      {"[0x0409 en-US]\nno equals sign\n", 2},
      {"[0x0409 en-US]\n1=bad \\x escape\n", 2},
      {"[0x0409 en-US]\n1=ends in a backslash\\\n", 2},
      {"[0x0409 en-US]\n1=overlong \xC0\xAF\n", 2},
      {"[0x0409 en-US]\n1=surrogate \xED\xA0\x80\n", 2},
      {"[0x0409 en-US]\n1=cut \xE2\x82\n", 2},
      {"[0x0409 en-US]\n1=ok\n2=beyond U+10FFFF \xF4\x90\x80\x80\n", 3},
      {"[0x0409 en-US]\n1=stray \x80 byte\n", 2},
  };
  for (const Case& c : cases) {
    std::vector<StringSection> sections(1);
    size_t line = 0;
    EXPECT_FALSE(ParseStringData(c.mText, sections, &line)) << c.mText;
    EXPECT_EQ(line, c.mLine) << c.mText;
    EXPECT_TRUE(sections.empty()) << c.mText;
  }
}

TEST(StringDataTest, LanguagesFallBackWithinTheirLanguageThenToEnglish) {
  const std::vector<StringSection> sections = Parse(kPortuguese);
  const auto portugal = SectionsForLanguage(sections, 0x0816);
  ASSERT_EQ(portugal.size(), 3u);
  EXPECT_EQ(Find(portugal, 1), u"Abrir (PT)");
  EXPECT_EQ(Find(portugal, 2), u"Fechar") << "the other section of the language";
  EXPECT_EQ(Find(portugal, 3), u"Quit") << "then English";
  EXPECT_EQ(Find(portugal, 4), u"<none>");
  EXPECT_EQ(Find(SectionsForLanguage(sections, 0x0416), 1), u"Abrir");
  EXPECT_EQ(Find(SectionsForLanguage(sections, 0x0407), 2), u"Close") << "a language without a section";

  struct Case {
    const char16_t* mTag;
    const char16_t* mFirst;
  } const cases[] = {
      {u"pt-PT", u"Abrir (PT)"}, {u"PT-pt", u"Abrir (PT)"}, {u"pt-BR", u"Abrir"}, {u"pt", u"Abrir"},
      {u"pt-AO", u"Abrir"},      {u"en-GB", u"Open"},       {u"xx-YY", u"Open"},  {u"", u"Open"},
  };
  for (const Case& c : cases) {
    const std::u16string tag = c.mTag;
    EXPECT_EQ(Find(SectionsForTag(sections, tag), 1), c.mFirst) << std::string(tag.begin(), tag.end());
  }
  EXPECT_EQ(SectionsForTag(sections, u"").size(), 1u);
}

class IndirectStringTest : public ::testing::Test {
protected:
  void SetUp() override {
    mFolder.Write("Fake.strings", kPortuguese);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
  }
  void TearDown() override {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
  }
  std::u16string Source(const std::string& inFile, const char* inId) const {
    const std::string text = "@" + mFolder.Path() + "\\" + inFile + ",-" + inId;
    return std::u16string(text.begin(), text.end());
  }

  ScopedTempFolder mFolder;
};

TEST_F(IndirectStringTest, ResolvesInTheUserInterfaceLanguage) {
  std::u16string text;
  EXPECT_EQ(LoadIndirectString(Source("Fake.dll", "1"), text), S_OK);
  EXPECT_EQ(text, u"Open") << "no locale: English";
  setenv("LANG", "pt_PT.UTF-8", 1);
  EXPECT_EQ(LoadIndirectString(Source("Fake.dll", "1"), text), S_OK);
  EXPECT_EQ(text, u"Abrir (PT)");
  EXPECT_EQ(LoadIndirectString(Source("Fake.dll", "2"), text), S_OK);
  EXPECT_EQ(text, u"Fechar");
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(LoadIndirectString(Source("Fake.dll", "1"), text), S_OK);
  EXPECT_EQ(text, u"Open");
  // A given language wins over the locale.
  EXPECT_EQ(LoadIndirectString(Source("Fake.dll", "1"), 0x0416, text), S_OK);
  EXPECT_EQ(text, u"Abrir");
}

TEST_F(IndirectStringTest, SourceFormsAndTheirResults) {
  mFolder.Write("Broken.strings", "[0x0409 en-US]\nnot a line\n");
  mFolder.MakeFolder("Folder.strings");
  struct Case {
    std::u16string mSource;
    HRESULT mResult;
    const char16_t* mText;
  } const cases[] = {
      {Source("Fake.dll", "3"), S_OK, u"Quit"},
      {Source("FAKE.DLL", "3"), HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND), u""},  // names are exact
      {Source("Fake.Dll", "3"), S_OK, u"Quit"},
      {Source("libFake.so", "3"), S_OK, u"Quit"},
      {Source("Fake", "3"), S_OK, u"Quit"},
      {Source("Fake.dll", "03"), S_OK, u"Quit"},
      {Source("Fake.dll", "4"), HRESULT_FROM_WIN32(com::ERROR_RESOURCE_NAME_NOT_FOUND), u""},
      {Source("Missing.dll", "1"), HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND), u""},
      {Source("Broken.dll", "1"), HRESULT_FROM_WIN32(com::ERROR_BAD_FORMAT), u""},
      {Source("Folder.dll", "1"), HRESULT_FROM_WIN32(com::ERROR_BAD_FORMAT), u""},
      {u"@Fake.dll,-1", HRESULT_FROM_WIN32(com::ERROR_FILE_NOT_FOUND), u""},  // no search
      {Source("Fake.dll", "70000"), E_INVALIDARG, u""},
      {Source("Fake.dll", "123456"), E_INVALIDARG, u""},
      {Source("Fake.dll", "1a"), E_INVALIDARG, u""},
      {Source("Fake.dll", ""), E_INVALIDARG, u""},
      {u"@/tmp/Fake.dll,1", E_INVALIDARG, u""},
      {u"@/tmp/Fake.dll-1", E_INVALIDARG, u""},
      {u"@,-1", E_INVALIDARG, u""},
      {u"@/tmp/,-1", E_INVALIDARG, u""},
      {u"Plain text, -1", S_OK, u"Plain text, -1"},  // not indirect: copied
      {u"", S_OK, u""},
  };
  for (const Case& c : cases) {
    std::u16string text = u"stale";
    EXPECT_EQ(LoadIndirectString(c.mSource, text), c.mResult) << std::string(c.mSource.begin(), c.mSource.end());
    EXPECT_EQ(text, c.mText) << std::string(c.mSource.begin(), c.mSource.end());
  }
}

TEST_F(IndirectStringTest, DrivePathsAreMappedIntoTheMachineRoot) {
  ScopedMachineRoot root;
  const std::string folder = root.Path() + "/drives/c/Program Files/Vek";
  std::filesystem::create_directories(folder);
  FILE* file = std::fopen((folder + "/Fake.strings").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(kPortuguese, file);
  std::fclose(file);
  std::u16string text;
  EXPECT_EQ(LoadIndirectString(u"@C:\\Program Files\\Vek\\Fake.dll,-2", 0x0409, text), S_OK);
  EXPECT_EQ(text, u"Close");
}

TEST_F(IndirectStringTest, TheBufferTakesTheTextAndItsTerminator) {
  mFolder.Write("Wide.strings", "[0x0409 en-US]\n1=ab\xF0\x9F\x98\x80\n");
  const std::u16string open = Source("Fake.dll", "1");
  char16_t buffer[8];
  EXPECT_EQ(SHLoadIndirectString(open.c_str(), buffer, 5, nullptr), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"Open");
  EXPECT_EQ(SHLoadIndirectString(open.c_str(), buffer, 4, nullptr), HRESULT_FROM_WIN32(com::ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(buffer), u"Ope");
  // A cut never splits a surrogate pair.
  const std::u16string wide = Source("Wide.dll", "1");
  EXPECT_EQ(SHLoadIndirectString(wide.c_str(), buffer, 4, nullptr), HRESULT_FROM_WIN32(com::ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(buffer), u"ab");
  EXPECT_EQ(SHLoadIndirectString(wide.c_str(), buffer, 5, nullptr), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"ab\U0001F600");

  const std::u16string missing = Source("Fake.dll", "9");
  buffer[0] = u'x';
  EXPECT_EQ(SHLoadIndirectString(missing.c_str(), buffer, 8, nullptr),
            HRESULT_FROM_WIN32(com::ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(buffer[0], u'\0') << "a failure leaves the empty text";
  EXPECT_EQ(SHLoadIndirectString(open.c_str(), nullptr, 8, nullptr), E_INVALIDARG);
  EXPECT_EQ(SHLoadIndirectString(open.c_str(), buffer, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(SHLoadIndirectString(nullptr, buffer, 8, nullptr), E_INVALIDARG);
}

TEST_F(IndirectStringTest, AFileFarLargerThanAnyStringFileIsRefused) {
  std::string large = "[0x0409 en-US]\n1=";
  large.resize((4u << 20) + 1, 'a');
  mFolder.Write("Large.strings", large);
  std::u16string text;
  EXPECT_EQ(LoadIndirectString(Source("Large.dll", "1"), text), HRESULT_FROM_WIN32(com::ERROR_BAD_FORMAT));
}

}  // namespace
}  // namespace platform::shell
