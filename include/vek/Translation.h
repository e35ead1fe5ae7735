// Run-time translation of user-visible texts. A text is known by a 64-bit key, the lookup3 hash
// (hashlittle2, both initial values 0) of its UTF-16 little-endian bytes; XLIFF files carry the
// translations per target language, keyed by the key printed as 16 hexadecimal digits.
#pragma once

#include "vek/LanguageTag.h"
#include "vek/MBString.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vek {

// High word in the upper 32 bits, low word (lookup3's primary hash) in the lower.
using TranslationKey = uint64_t;

inline constexpr uint32_t TranslationKeyHigh(TranslationKey inKey) { return uint32_t(inKey >> 32); }
inline constexpr uint32_t TranslationKeyLow(TranslationKey inKey) { return uint32_t(inKey); }
inline constexpr TranslationKey MakeTranslationKey(uint32_t inHigh, uint32_t inLow) {
  return (TranslationKey(inHigh) << 32) | inLow;
}

// One language's translations. Entries are never removed or replaced once a language has loaded,
// so references to stored texts stay valid.
using TranslationTable = std::map<TranslationKey, MBString>;

// lookup3's hashlittle2 over bytes; both words in and out (primary first).
void HashLittle2(const void* inBytes, size_t inLength, uint32_t& ioPrimary, uint32_t& ioSecondary);
// lookup3's hashword2 over 32-bit words; equal to HashLittle2 of the same words' little-endian
// bytes for one or more words.
void HashWord2(const uint32_t* inWords, size_t inCount, uint32_t& ioPrimary, uint32_t& ioSecondary);

void HashBytes(TranslationKey& outKey, const void* inBytes, size_t inByteCount);
void HashText(TranslationKey& outKey, const MBString& inText);
// "%08x%08x" of (high, low).
std::string FormatTranslationKey(TranslationKey inKey);
// False for a text shorter than 8 characters; otherwise reads "%08x%08x" (high, then low) and is
// true. A word that cannot be read keeps its prior value.
bool ParseTranslationKey(TranslationKey& ioKey, const std::string& inText);

// Language-map pairs (source, target) from white-space separated tokens; a lone last token is
// dropped. False when there is no pair.
bool ParseLanguageMap(const std::u16string& inText, std::vector<std::pair<LanguageTag, LanguageTag>>& outPairs);
// The target of the first pair whose source matches the tag exactly (level 4), else the tag.
LanguageTag ApplyLanguageMap(const LanguageTag& inTag, const std::vector<std::pair<LanguageTag, LanguageTag>>& inPairs);

// The user's UI language as the POSIX locale names it (LC_ALL, then LC_MESSAGES, then LANG; the
// first that is set and not empty): "de_DE.UTF-8" gives "de-DE"; "C", "POSIX" and nothing give the
// empty text.
std::u16string UserUILanguageText();

// The chosen user-interface language (a process-wide tag): the registry override, else the
// user's language through the language map, else "en-US". With inUseCache the first choice is
// kept for the life of the process.
const LanguageTag& SelectUILanguage(bool inIgnoreOverride = false, bool inUseCache = true);

}  // namespace vek
