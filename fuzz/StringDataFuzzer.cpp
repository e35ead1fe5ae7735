// Any bytes as the string file of a resource-only library: a file that reads must give sections with
// distinct languages, and choosing a section's language must start with that section (its tag,
// with a section of that tag).
#include "platform/shell/StringData.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  using namespace platform::shell;
  const std::string_view text(reinterpret_cast<const char*>(inData), inSize);
  std::vector<StringSection> sections;
  if (!ParseStringData(text, sections)) {
    if (!sections.empty()) __builtin_trap();
    return 0;
  }
  std::set<uint16_t> languages;
  for (const StringSection& section : sections) {
    if (!languages.insert(section.mLanguage).second || section.mTag.empty()) __builtin_trap();
  }
  const auto sameTag = [](const std::u16string& inLeft, const std::u16string& inRight) {
    if (inLeft.size() != inRight.size()) return false;
    for (size_t i = 0; i < inLeft.size(); ++i) {
      const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
      if (lower(inLeft[i]) != lower(inRight[i])) return false;
    }
    return true;
  };
  for (const StringSection& section : sections) {
    const auto byLanguage = SectionsForLanguage(sections, section.mLanguage);
    if (byLanguage.empty() || byLanguage.front() != &section) __builtin_trap();
    for (const auto& [id, string] : section.mStrings) {
      if (FindString(byLanguage, id) != &string) __builtin_trap();
    }
    const auto byTag = SectionsForTag(sections, section.mTag);
    if (byTag.empty() || !sameTag(byTag.front()->mTag, section.mTag)) __builtin_trap();
  }
  return 0;
}
