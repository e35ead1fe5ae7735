// Translation: keys, the language table, tags and matching, the choice of the UI language, XLIFF
// loading and lookups from many threads.
#include "vek/LanguageTag.h"
#include "vek/Registry.h"
#include "vek/TransLoader.h"
#include "vek/Translation.h"

#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using vek::LanguageTag;
using vek::MBString;
using vek::TransLoader;
using vek::TranslationKey;
using vek::TranslationTable;
using namespace vek::testing;

std::string Utf8(const std::u16string& inText) { return MBString(inText).GetUTF8(); }

std::string KeyText(const char* inUtf8) {
  TranslationKey key = 0;
  vek::HashText(key, MBString(inUtf8));
  return vek::FormatTranslationKey(key);
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
  ~ScopedEnvironment() {
    for (const auto& [name, value] : mSaved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void Set(const char* inName, const char* inValue) {
    if (!mSaved.count(inName)) {
      const char* old = std::getenv(inName);
      mSaved[inName] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (inValue) {
      setenv(inName, inValue, 1);
    } else {
      unsetenv(inName);
    }
  }
  // Only LANG names the locale.
  void Locale(const char* inLang) {
    Set("LC_ALL", nullptr);
    Set("LC_MESSAGES", nullptr);
    Set("LANG", inLang);
  }

private:
  std::map<std::string, std::optional<std::string>> mSaved;
};

std::string Unit(const char* inId, const char* inTarget) {
  return std::string("<trans-unit id=\"") + inId + "\"><source>x</source><target>" + inTarget + "</target></trans-unit>";
}

std::string Xliff(const std::string& inFiles) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xliff version=\"1.2\">" + inFiles + "</xliff>\n";
}

std::string File(const char* inLanguage, const std::string& inUnits) {
  return std::string("<file source-language=\"en-US\" target-language=\"") + inLanguage + "\"><body>" + inUnits +
         "</body></file>";
}

// Keys of the texts used below (lookup3 of the UTF-16 form, computed apart from this code).
constexpr const char* kCancel = "9e079036e495ab89";
constexpr const char* kOpen = "d0761c0b05f58366";
constexpr const char* kClose = "c95b4aad6998e67c";
constexpr const char* kSave = "f06c92181b900a5e";
constexpr const char* kOnlyEnglish = "591ea855d0cfd585";

TEST(TranslationKeyTest, KeysOfKnownTexts) {
  struct Case {
    const char* mText;
    const char* mKey;
  } const cases[] = {
      {"", "deadbeefdeadbeef"},
      {"abc", "3dcc224cfc0815e0"},
      {"Open", kOpen},
      {"Cancel", kCancel},
      {"Hello, world", "e3ed7bc9aba0c790"},
      {"twelve chars", "0f9e05c00b2543d0"},  // 24 bytes: two whole blocks
      {"The quick brown fox jumps over the lazy dog", "c1c6a42093c92f2a"},
      {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac", "5ee4af2e1d1236e1"},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyText(c.mText), c.mKey) << c.mText;
  const unsigned char abc[] = {0x61, 0, 0x62, 0, 0x63, 0};
  TranslationKey key = 0;
  vek::HashBytes(key, abc, sizeof abc);
  EXPECT_EQ(vek::TranslationKeyHigh(key), 0x3dcc224cu);
  EXPECT_EQ(vek::TranslationKeyLow(key), 0xfc0815e0u);
}

// hashword2 over words hashes like hashlittle2 over their little-endian bytes (lookup3 says so for
// little-endian machines); lengths around the 3-word block size and with non-zero seeds.
TEST(TranslationKeyTest, WordHashMatchesByteHashOfTheSameWords) {
  const uint32_t words[7] = {20, 1, 0xdeadbeef, 7, 0x80000000u, 3, 12345};
  for (size_t count = 1; count <= 7; ++count) {
    uint8_t bytes[28];
    for (size_t i = 0; i < count * 4; ++i) bytes[i] = uint8_t(words[i / 4] >> (8 * (i % 4)));
    uint32_t c1 = 0x1234, b1 = 0x9876, c2 = 0x1234, b2 = 0x9876;
    vek::HashWord2(words, count, c1, b1);
    vek::HashLittle2(bytes, count * 4, c2, b2);
    EXPECT_EQ(c1, c2) << count;
    EXPECT_EQ(b1, b2) << count;
  }
  uint32_t c = 5, b = 6;
  vek::HashWord2(words, 0, c, b);
  EXPECT_EQ(c, 0xdeadbeefu + 5 + 6);
  EXPECT_EQ(b, 0xdeadbeefu + 5);
}

TEST(TranslationKeyTest, ParsingKeys) {
  TranslationKey key = 0;
  EXPECT_FALSE(vek::ParseTranslationKey(key, "12345"));
  EXPECT_TRUE(vek::ParseTranslationKey(key, "3dcc224cfc0815e0"));
  EXPECT_EQ(key, vek::MakeTranslationKey(0x3dcc224c, 0xfc0815e0));
  key = 0;
  EXPECT_TRUE(vek::ParseTranslationKey(key, "12345678"));
  EXPECT_EQ(key, vek::MakeTranslationKey(0x12345678, 0)) << "the low word keeps its prior value";
  key = 0;
  EXPECT_TRUE(vek::ParseTranslationKey(key, "nothexad"));
  EXPECT_EQ(key, 0u);
}

TEST(LanguageTableTest, BothWays) {
  struct Case {
    const char16_t* mText;
    int mId;
  } const cases[] = {
      {u"ar", 0x0001},        {u"zh-Hant", 0x7C04},     {u"en-US", 0x0409},   {u"EN-us", 0x0409},
      {u"es-ES_tradnl", 0x040A}, {u"Af-ZA", 0x0436},    {u"af-za", 0x0436},   {u"fr-West Indies", 0x1C0C},
      {u"tk-TM", 0x2801},     {u"sr-Latn", 0x701A},     {u"ha-Latn", 0x7C68}, {u"hash", 0xFFFF},
      {u"no", 0x0014},        {u"nb-NO", 0x0414},       {u"xx-YY", 0},        {u"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LanguageTag::IdFromText(c.mText), c.mId) << Utf8(c.mText);
  EXPECT_EQ(Utf8(LanguageTag::TextFromId(0x0442)), "tk-TM");
  EXPECT_EQ(Utf8(LanguageTag::TextFromId(0x2801)), "tk-TM");
  EXPECT_EQ(Utf8(LanguageTag::TextFromId(0x0436)), "Af-ZA");
  EXPECT_EQ(Utf8(LanguageTag::TextFromId(0x0C0C)), "fr-CA");
  EXPECT_EQ(Utf8(LanguageTag::TextFromId(0x0400)), "");
  EXPECT_EQ(Utf8(LanguageTag::TextFromId(0)), "");
}

TEST(LanguageTagTest, PartsOfTags) {
  struct Case {
    const char16_t* mText;
    const char* mLanguage;
    const char* mScript;
    const char* mRegion;
  } const cases[] = {
      {u"zh-Hant-TW", "zh", "Hant", "TW"}, {u"es-419", "es", "", "419"},    {u"es-ES_tradnl", "es", "", "ES"},
      {u"fr-West Indies", "fr", "", ""},  {u"de-", "de", "", ""},          {u"sr-Latn-Cyrl-RS", "sr", "Latn", "RS"},
      {u"x-abc-DE", "x", "", "DE"},       {u"", "", "", ""},
  };
  for (const Case& c : cases) {
    const LanguageTag tag{std::u16string(c.mText)};
    EXPECT_EQ(Utf8(tag.GetLanguage()), c.mLanguage) << Utf8(c.mText);
    EXPECT_EQ(Utf8(tag.GetScript()), c.mScript) << Utf8(c.mText);
    EXPECT_EQ(Utf8(tag.GetRegion()), c.mRegion) << Utf8(c.mText);
  }
  const LanguageTag fromId(vek::LANGID(0x0804));
  EXPECT_EQ(Utf8(fromId.GetText()), "zh-CN");
  EXPECT_EQ(Utf8(fromId.GetRegion()), "CN");
  EXPECT_EQ(fromId.GetId(), 0x0804);
}

TEST(LanguageTagTest, MatchLevels) {
  struct Case {
    const char16_t* mWanted;
    const char16_t* mCandidate;
    int mLevel;
  } const cases[] = {
      {u"de-DE", u"de-DE", 4},   {u"de-DE", u"DE-de", 4},          {u"de-DE", u"de", 2},
      {u"de-DE", u"de-AT", 1},   {u"de-DE", u"en-US", 0},          {u"nb-NO", u"no", 1},
      {u"zh-Hant-TW", u"zh_Hant_TW", 3}, {u"zh-Hant-TW", u"zh-Hans-TW", 1}, {u"xx-YY", u"xx-ZZ", 1},
      {u"xx-YY", u"en", 0},      {u"en-US", u"hash", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageTag(std::u16string(c.mWanted)).MatchLevel(LanguageTag(std::u16string(c.mCandidate))), c.mLevel)
        << Utf8(c.mWanted) << " / " << Utf8(c.mCandidate);
  }
}

TEST(LanguageMapTest, PairsAndApplying) {
  std::vector<std::pair<LanguageTag, LanguageTag>> pairs;
  EXPECT_FALSE(vek::ParseLanguageMap(u"  zh-HK ", pairs));
  EXPECT_TRUE(vek::ParseLanguageMap(u"zh-HK zh-TW\tpt-PT\n pt-BR lone", pairs));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(Utf8(pairs[1].second.GetText()), "pt-BR");
  EXPECT_EQ(Utf8(vek::ApplyLanguageMap(LanguageTag(u"zh-HK"), pairs).GetText()), "zh-TW");
  EXPECT_EQ(Utf8(vek::ApplyLanguageMap(LanguageTag(u"zh"), pairs).GetText()), "zh") << "only exact sources map";
}

class UILanguageTest : public ::testing::Test {
protected:
  std::string Choose(bool inIgnoreOverride = false) {
    return Utf8(vek::SelectUILanguage(inIgnoreOverride, false).GetText());
  }
  static void WriteMachine(const char* inName, const char* inValue) {
    ASSERT_TRUE(vek::RegistryWriteString(1, MBString("Software\\Vek\\") + inName, MBString(inValue), 1));
  }
  static void WriteUser(const char* inName, const char* inValue) {
    ASSERT_TRUE(vek::RegistryWriteString(0, MBString("Software\\Vek\\") + inName, MBString(inValue), 1));
  }

  ScopedMachineRoot mRoot;
  ScopedEnvironment mEnvironment;
};

TEST_F(UILanguageTest, TheUserLanguageComesFromThePosixLocale) {
  struct Case {
    const char* mAll;
    const char* mMessages;
    const char* mLang;
    const char* mChoice;
  } const cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "de-DE"},  {nullptr, "fr_CA.UTF-8", "de_DE.UTF-8", "fr-CA"},
      {"pt_BR", "fr_CA", "de_DE", "pt-BR"},        {"", nullptr, "nl_BE.ISO-8859-1@euro", "nl-BE"},
      {"C", nullptr, "de_DE", "en-US"},            {nullptr, nullptr, nullptr, "en-US"},
      {nullptr, nullptr, "POSIX", "en-US"},        {nullptr, nullptr, "xx_YY.UTF-8", "en-US"},
      {nullptr, nullptr, "es_es", "es-ES"},
  };
  for (const Case& c : cases) {
    mEnvironment.Set("LC_ALL", c.mAll);
    mEnvironment.Set("LC_MESSAGES", c.mMessages);
    mEnvironment.Set("LANG", c.mLang);
    EXPECT_EQ(Choose(), c.mChoice) << (c.mLang ? c.mLang : "(none)");
  }
}

TEST_F(UILanguageTest, OverridesFromTheUserThenTheMachine) {
  mEnvironment.Locale("de_DE.UTF-8");
  WriteMachine("LanguageOverride", "it-IT");
  EXPECT_EQ(Choose(), "it-IT");
  WriteUser("LanguageOverride", "fr-FR");
  EXPECT_EQ(Choose(), "fr-FR");
  EXPECT_EQ(Choose(true), "de-DE") << "the caller ignores overrides";
  WriteMachine("IgnoreLanguageOverride", "yes");
  EXPECT_EQ(Choose(), "de-DE");
  WriteMachine("IgnoreLanguageOverride", "");
  EXPECT_EQ(Choose(), "fr-FR") << "an empty value ignores nothing";
  WriteUser("LanguageOverride", "");
  EXPECT_EQ(Choose(), "de-DE") << "the user's empty override is read first and counts as none";
}

TEST_F(UILanguageTest, TheLanguageMapAppliesToTheUserLanguage) {
  WriteMachine("LanguageMap", "zh-HK zh-TW pt-PT pt-BR");
  mEnvironment.Locale("zh_HK.UTF-8");
  EXPECT_EQ(Choose(), "zh-TW");
  mEnvironment.Locale("pt_PT.UTF-8");
  EXPECT_EQ(Choose(), "pt-BR");
  mEnvironment.Locale("en_US.UTF-8");
  EXPECT_EQ(Choose(), "en-US");
}

// XLIFF folders for the loader tests.
class TransLoaderTest : public ::testing::Test {
protected:
  void SetUp() override { mEnvironment.Set("VEK_TRANSLATION_DIRS", nullptr); }
  std::map<std::string, std::string> Load(const char16_t* inWanted) {
    TranslationTable table;
    const LanguageTag wanted{std::u16string(inWanted)};
    TransLoader loader(table, wanted);
    std::map<std::string, std::string> result;
    for (const auto& [key, text] : table) result[vek::FormatTranslationKey(key)] = text.GetUTF8();
    return result;
  }

  ScopedMachineRoot mRoot;
  ScopedEnvironment mEnvironment;
  ScopedTempFolder mFolder;
};

TEST_F(TransLoaderTest, TheBestMatchingFileWinsWhateverTheOrder) {
  for (const bool regionFirst : {false, true}) {
    ScopedTempFolder folder;
    const std::string region = File("fr-FR", Unit(kCancel, "Annuler"));
    const std::string language = File("fr", Unit(kCancel, "Annuler (fr)") + Unit(kOpen, "Ouvrir (fr)"));
    folder.Write(regionFirst ? "a.xlf" : "b.XLF", Xliff(region));
    folder.Write(regionFirst ? "b.xlf" : "a.Xlf", Xliff(language));
    mEnvironment.Set("VEK_TRANSLATION_DIRS", folder.Path().c_str());
    const auto table = Load(u"fr-FR");
    EXPECT_EQ(table.at(kCancel), "Annuler") << "region file first: " << regionFirst;
    EXPECT_EQ(table.at(kOpen), "Ouvrir (fr)");
  }
}

TEST_F(TransLoaderTest, UnitsFilesAndFoldersThatCountOrNot) {
  const std::string dirA = mFolder.MakeFolder("a");
  const std::string dirB = mFolder.MakeFolder("b");
  const std::string common = mFolder.MakeFolder("common");
  mFolder.Write("common/XLIFF/c.xlf", Xliff(File("de-DE", Unit(kSave, "Speichern (common)"))));
  mFolder.Write("a/x.xlf", Xliff(File("de-DE", Unit(kSave, "Speichern (a)") +
                                                   "<group><group>" + Unit(kOpen, "\xc3\x96" "ffnen") + "</group></group>" +
                                                   Unit("12345", "short id") + "<trans-unit id=\"" + kClose +
                                                   "\"><source>Close</source></trans-unit>") +
                                      File("en-US", Unit(kCancel, "not German")) + File("", Unit(kCancel, "no language"))));
  mFolder.Write("a/broken.xlf", "<xliff><file target-language=\"de-DE\"><body>" + Unit(kCancel, "broken"));
  mFolder.Write("a/other.txt", Xliff(File("de-DE", Unit(kCancel, "not an xlf file"))));
  mFolder.Write("a/sub.xlf/inner.xlf", Xliff(File("de-DE", Unit(kCancel, "in a sub-folder"))));
  mFolder.Write("b/y.xlf", Xliff(File("de-AT", Unit(kClose, "Schlie\xc3\x9f" "en (AT)"))));
  ASSERT_TRUE(vek::RegistryWriteString(1, MBString("Software\\Vek\\InstallCommon"), MBString(common), 1));
  const std::string dirs = dirA + "||/nonexistent/folder|" + dirB;
  mEnvironment.Set("VEK_TRANSLATION_DIRS", dirs.c_str());

  const std::vector<MBString> files = TransLoader::FindFiles();
  ASSERT_EQ(files.size(), 4u);
  EXPECT_NE(files[0].GetUTF8().find("XLIFF"), std::string::npos);
  EXPECT_NE(files[1].GetUTF8().find("broken.xlf"), std::string::npos);
  EXPECT_NE(files[3].GetUTF8().find("y.xlf"), std::string::npos);

  const auto table = Load(u"de-DE");
  const std::map<std::string, std::string> expected = {
      {kSave, "Speichern (common)"},  // equal levels keep the first text loaded
      {kOpen, "\xc3\x96" "ffnen"},
      {kClose, "Schlie\xc3\x9f" "en (AT)"},  // level 1 still beats nothing for a non-English language
  };
  EXPECT_EQ(table, expected);
}

TEST_F(TransLoaderTest, AnEnglishLanguageIgnoresFilesThatMatchOnlyByPrimaryLanguage) {
  mFolder.Write("e.xlf", Xliff(File("en-GB", Unit(kClose, "Close (GB)")) + File("en", Unit(kSave, "Save (en)")) +
                                File("en-US", Unit(kOnlyEnglish, "Only English (en-US)"))));
  mEnvironment.Set("VEK_TRANSLATION_DIRS", mFolder.Path().c_str());
  const auto table = Load(u"en-US");
  const std::map<std::string, std::string> expected = {{kSave, "Save (en)"}, {kOnlyEnglish, "Only English (en-US)"}};
  EXPECT_EQ(table, expected);
}

// Lookups use the process-wide tables: every test of this suite shares one set of files.
class TranslationLookupTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sEnvironment = new ScopedEnvironment;
    sRoot = new ScopedMachineRoot;
    sFolder = new ScopedTempFolder;
    sFolder->Write("fr.xlf", Xliff(File("fr-FR", Unit(kCancel, "Annuler") + Unit(kOpen, "Ouvrir"))));
    sFolder->Write("en.xlf", Xliff(File("en-US", Unit(kOnlyEnglish, "Only English (en-US)") +
                                                     Unit(kSave, "Save (en-US)") + Unit(kCancel, "Cancel (en-US)"))));
    sFolder->Write("de.xlf", Xliff(File("de", Unit(kCancel, "Abbrechen"))));
    sEnvironment->Set("VEK_TRANSLATION_DIRS", sFolder->Path().c_str());
    sEnvironment->Set("LC_ALL", "fr_FR.UTF-8");
  }
  static void TearDownTestSuite() {
    delete sFolder;
    delete sRoot;
    delete sEnvironment;
  }
  static std::string Look(const char* inText, const char16_t* inTag) {
    return TransLoader::Lookup(MBString(inText), LanguageTag(std::u16string(inTag))).GetUTF8();
  }

  static ScopedEnvironment* sEnvironment;
  static ScopedMachineRoot* sRoot;
  static ScopedTempFolder* sFolder;
};
ScopedEnvironment* TranslationLookupTest::sEnvironment = nullptr;
ScopedMachineRoot* TranslationLookupTest::sRoot = nullptr;
ScopedTempFolder* TranslationLookupTest::sFolder = nullptr;

TEST_F(TranslationLookupTest, TheLanguageThenEnglishThenTheTextItself) {
  EXPECT_EQ(Look("Cancel", u"fr-FR"), "Annuler");
  EXPECT_EQ(Look("Only English", u"fr-FR"), "Only English (en-US)");
  EXPECT_EQ(Look("Untranslated", u"fr-FR"), "Untranslated");
  EXPECT_EQ(Look("Cancel", u"de-CH"), "Abbrechen");
  EXPECT_EQ(Look("Cancel", u"en-US"), "Cancel (en-US)");
  EXPECT_EQ(Look("Cancel", u"xx-YY"), "Cancel (en-US)");
  const MBString& first = TransLoader::Lookup(MBString("Untranslated"), LanguageTag(u"fr-FR"));
  const MBString& second = TransLoader::Lookup(MBString("Untranslated"), LanguageTag(u"fr-FR"));
  EXPECT_EQ(&first, &second) << "one stored entry";
}

TEST_F(TranslationLookupTest, TheHashLanguageShowsKeysOfUntranslatedTexts) {
  EXPECT_EQ(Look("Untranslated", u"hash"), "a0b4e832a2fe069a");
  EXPECT_EQ(Look("Save", u"HASH"), "Save (en-US)");
}

TEST_F(TranslationLookupTest, TranslateUsesTheChosenLanguage) {
  EXPECT_EQ(MBString("Open").Translate().GetUTF8(), "Ouvrir");
  EXPECT_EQ(MBString("Save").Translate().GetUTF8(), "Save (en-US)");
}

TEST_F(TranslationLookupTest, LookupsFromManyThreads) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      const char16_t* const tags[] = {u"fr-FR", u"de-DE", u"hash", u"it-IT"};
      // The first choice of the UI language may happen here, on many threads at once.
      if (MBString("Open").Translate().GetUTF8() != "Ouvrir") ++wrong;
      for (int i = 0; i < 300; ++i) {
        const LanguageTag tag{std::u16string(tags[(t + i) % 4])};
        const std::string dynamic = "Item " + std::to_string(i % 50);
        const MBString& cancel = TransLoader::Lookup(MBString("Cancel"), tag);
        const MBString& item = TransLoader::Lookup(MBString(dynamic), tag);
        const std::u16string& text = tag.GetText();
        const std::string expected = text == u"fr-FR" ? "Annuler" : text == u"de-DE" ? "Abbrechen" : "Cancel (en-US)";
        if (cancel.GetUTF8() != expected) ++wrong;
        if (text != u"hash" && item.GetUTF8() != dynamic) ++wrong;
        if (text == u"hash" && item.GetUTF8() != KeyText(dynamic.c_str())) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
