#include "Languages.h"

#include "InstallerHelperLibrary.h"
#include "RegistryText.h"
#include "platform/registry/Registry.h"
#include "platform/shell/FileOperations.h"
#include "vek/Translation.h"

#include <cwctype>

namespace vek::installer {

using namespace platform::registry;

namespace {

constexpr const char16_t* kVekKey = u"Software\\Vek";
constexpr const char16_t* kOverrideValue = u"LanguageOverride";
// Translations longer than this are taken for a broken library.
constexpr uint32_t kMaxTranslationUnits = 1u << 20;

bool IsSpace(char16_t inUnit) { return std::iswspace(wint_t(inUnit)) != 0; }

bool WriteOverride(HKEY inRoot, const std::u16string& inText) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(inRoot, kVekKey, {}, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool written = RegSetValueEx(key, kOverrideValue, REG_SZ, inText.c_str(), uint32_t((inText.size() + 1) * 2)) ==
                       ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

}  // namespace

LanguageTag ReadLanguageOverride() {
  std::u16string text;
  if (ReadText(HKEY_CURRENT_USER, kVekKey, kOverrideValue, text) ||
      ReadText(HKEY_LOCAL_MACHINE, kVekKey, kOverrideValue, text))
    return LanguageTag(text);
  return LanguageTag();
}

void WriteLanguageOverride(const LanguageTag& inTag, bool inForce) {
  if (!inForce && !ReadLanguageOverride().GetText().empty()) return;
  if (inTag.GetText().empty()) return;
  if (WriteOverride(HKEY_LOCAL_MACHINE, inTag.GetText())) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kVekKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
      RegDeleteValue(key, kOverrideValue);
      RegCloseKey(key);
    }
  } else {
    WriteOverride(HKEY_CURRENT_USER, inTag.GetText());
  }
}

bool ParseLanguageMap(const std::u16string& inText, std::vector<std::pair<std::u16string, std::u16string>>& outPairs) {
  outPairs.clear();
  if (inText.empty()) return false;
  size_t at = 0;
  auto skipSpace = [&] {
    while (at < inText.size() && IsSpace(inText[at])) ++at;
  };
  auto readWord = [&] {
    const size_t start = at;
    while (at < inText.size() && !IsSpace(inText[at])) ++at;
    return inText.substr(start, at - start);
  };
  while (at < inText.size()) {
    skipSpace();
    if (at >= inText.size()) return false;
    std::u16string source = readWord();
    skipSpace();
    std::u16string target = readWord();
    if (source.empty() || target.empty()) return false;
    outPairs.emplace_back(std::move(source), std::move(target));
  }
  return !outPairs.empty();
}

bool MapLanguagePair(const std::u16string& inSource, const std::u16string& inTarget) {
  const LanguageTag source(inSource);
  if (SelectUILanguage(true, false).MatchLevel(source) != 4) return false;
  WriteLanguageOverride(LanguageTag(inTarget), false);
  return true;
}

std::u16string Translate(const std::u16string& inText) {
  InstallerHelperLibrary library;
  const VekTranslateFunction translate = library.IsLoaded() ? library.Translate() : nullptr;
  if (!translate) return {};
  uint32_t size = 0;
  translate(inText.c_str(), u"", nullptr, &size);
  if (size == 0 || size > kMaxTranslationUnits) return {};
  std::u16string buffer(size, u'\0');
  uint32_t given = size;
  if (!translate(inText.c_str(), u"", buffer.data(), &given)) return {};
  buffer.resize(size - 1);
  const size_t end = buffer.find(u'\0');
  if (end != std::u16string::npos) buffer.resize(end);
  return buffer;
}

void FreezeResourceLibrary(const std::u16string& inPath) {
  const std::u16string tag = ReadLanguageOverride().GetText();
  std::u16string source = inPath;
  if (inPath.size() + tag.size() <= 8191) source += u"-" + tag;
  if (source.size() <= 8192) source += u".dll";
  std::u16string destination = inPath;
  if (inPath.size() <= 8192) destination += u".dll";
  platform::shell::CopyResourceLibrary(source, destination, false);
}

}  // namespace vek::installer
