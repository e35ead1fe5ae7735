// The string resources of a resource-only library: ELF files carry no string tables, so such a
// library keeps them in a text file beside it, one section per language:
//
//   # a comment
//   [0x0409 en-US]
//   148=Lumora Vistaro
//
// A section is headed by a Windows language id (four hexadecimal digits after "0x") and its tag;
// "id=text" lines follow, the id a decimal string id (0 to 65535) and the text UTF-8 to the end of
// the line, with "\\", "\n" and "\t" for a backslash, a line end and a tab. Blank lines and lines
// starting with "#" are skipped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell {

struct StringSection {
  uint16_t mLanguage = 0;
  std::u16string mTag;
  std::map<uint16_t, std::u16string> mStrings;
};

// The language every lookup falls back to: English (United States).
inline constexpr uint16_t kFallbackLanguage = 0x0409;

// Reads a whole string file. False for a malformed line (outBadLine, when given, gets its number,
// from 1), a string before the first section, an id or language given twice, or a text that is not
// UTF-8; the sections are then empty.
bool ParseStringData(std::string_view inText, std::vector<StringSection>& outSections, size_t* outBadLine = nullptr);

// The sections to look a string up in, best first: the language itself, the other sections of its
// primary language (the low ten bits of the id), then the fallback language.
std::vector<const StringSection*> SectionsForLanguage(const std::vector<StringSection>& inSections,
                                                      uint16_t inLanguage);
// The same for a language tag ("pt-PT"): the section of that tag (ignoring ASCII case), the other
// sections of its language subtag ("pt"), then the fallback language. The empty tag gives only the
// fallback language.
std::vector<const StringSection*> SectionsForTag(const std::vector<StringSection>& inSections,
                                                 std::u16string_view inTag);

// The first of the sections that holds the id, or null.
const std::u16string* FindString(const std::vector<const StringSection*>& inSections, uint16_t inId);

}  // namespace platform::shell
