#include "vek/Translation.h"

#include "platform/nls/LocaleInfo.h"
#include "platform/registry/RegistryTypes.h"
#include "vek/Registry.h"
#include "vek/TransLoader.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vek {

void HashBytes(TranslationKey& outKey, const void* inBytes, size_t inByteCount) {
  uint32_t primary = 0;
  uint32_t secondary = 0;
  HashLittle2(inBytes, inByteCount, primary, secondary);
  outKey = MakeTranslationKey(secondary, primary);
}

void HashText(TranslationKey& outKey, const MBString& inText) {
  // The key is defined on UTF-16 little-endian bytes, whatever the machine's byte order.
  const std::u16string& wide = inText.GetWide();
  std::string bytes;
  bytes.resize(wide.size() * 2);
  for (size_t i = 0; i < wide.size(); ++i) {
    bytes[2 * i] = char(wide[i] & 0xFF);
    bytes[2 * i + 1] = char(wide[i] >> 8);
  }
  HashBytes(outKey, bytes.data(), bytes.size());
}

std::string FormatTranslationKey(TranslationKey inKey) {
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", TranslationKeyHigh(inKey), TranslationKeyLow(inKey));
  return text;
}

bool ParseTranslationKey(TranslationKey& ioKey, const std::string& inText) {
  if (inText.size() < 8) return false;
  unsigned high = TranslationKeyHigh(ioKey);
  unsigned low = TranslationKeyLow(ioKey);
  std::sscanf(inText.c_str(), "%08x%08x", &high, &low);
  ioKey = MakeTranslationKey(high, low);
  return true;
}

namespace {

bool IsWhiteSpace(char16_t inUnit) {
  return inUnit == u' ' || inUnit == u'\t' || inUnit == u'\r' || inUnit == u'\n' || inUnit == u'\v' ||
         inUnit == u'\f';
}

}  // namespace

bool ParseLanguageMap(const std::u16string& inText, std::vector<std::pair<LanguageTag, LanguageTag>>& outPairs) {
  outPairs.clear();
  std::vector<std::u16string> tokens;
  size_t at = 0;
  while (at < inText.size()) {
    while (at < inText.size() && IsWhiteSpace(inText[at])) ++at;
    const size_t start = at;
    while (at < inText.size() && !IsWhiteSpace(inText[at])) ++at;
    if (at > start) tokens.push_back(inText.substr(start, at - start));
  }
  for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
    outPairs.emplace_back(LanguageTag(tokens[i]), LanguageTag(tokens[i + 1]));
  }
  return !outPairs.empty();
}

LanguageTag ApplyLanguageMap(const LanguageTag& inTag,
                             const std::vector<std::pair<LanguageTag, LanguageTag>>& inPairs) {
  for (const auto& [source, target] : inPairs) {
    if (source.MatchLevel(inTag) == 4) return target;
  }
  return inTag;
}

std::u16string UserUILanguageText() { return platform::nls::UserDefaultUILanguageName(); }

namespace {

const char16_t* const kVekKey = u"Software\\Vek";

bool ReadVekValue(RegistryKey inRoot, const char16_t* inName, std::u16string& outText) {
  return RegistryReadString(inRoot, MBString(kVekKey), MBString(inName), outText,
                            platform::registry::KEY_WOW64_32KEY);
}

LanguageTag ChooseUILanguage(bool inIgnoreOverride) {
  using platform::registry::HKEY_CURRENT_USER;
  using platform::registry::HKEY_LOCAL_MACHINE;
  // The process's own user: an impersonation in progress does not change the language.
  std::u16string overrideText;
  bool haveOverride = ReadVekValue(HKEY_CURRENT_USER, u"LanguageOverride", overrideText) ||
                      ReadVekValue(HKEY_LOCAL_MACHINE, u"LanguageOverride", overrideText);
  bool ignore = inIgnoreOverride;
  if (!ignore) {
    std::u16string ignoreText;
    ignore = ReadVekValue(HKEY_LOCAL_MACHINE, u"IgnoreLanguageOverride", ignoreText) && !ignoreText.empty();
  }
  LanguageTag choice;
  if (haveOverride && !overrideText.empty() && !ignore) {
    choice = LanguageTag(overrideText);
  } else {
    choice = LanguageTag(LANGID(LanguageTag::IdFromText(UserUILanguageText())));
    std::u16string mapText;
    std::vector<std::pair<LanguageTag, LanguageTag>> pairs;
    if (ReadVekValue(HKEY_LOCAL_MACHINE, u"LanguageMap", mapText) && ParseLanguageMap(mapText, pairs)) {
      choice = ApplyLanguageMap(choice, pairs);
    }
  }
  if (choice.GetText().empty()) choice = LanguageTag(u"en-US");
  return choice;
}

}  // namespace

const LanguageTag& SelectUILanguage(bool inIgnoreOverride, bool inUseCache) {
  static std::mutex lock;
  static LanguageTag chosen;
  static bool notChosenYet = true;
  std::lock_guard guard(lock);
  if (!inUseCache) {
    chosen = ChooseUILanguage(inIgnoreOverride);
  } else if (notChosenYet) {
    notChosenYet = false;
    chosen = ChooseUILanguage(inIgnoreOverride);
  }
  return chosen;
}

const MBString& MBString::Translate() const { return TransLoader::Lookup(*this, SelectUILanguage(false, true)); }

}  // namespace vek
