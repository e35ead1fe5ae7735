// The installer's language choices: the stored override of the family's user-interface language,
// language maps, translations through the support library, and the language copy of a resource
// library.
#pragma once

#include "vek/LanguageTag.h"

#include <string>
#include <utility>
#include <vector>

namespace vek::installer {

// "LanguageOverride" of HKEY_CURRENT_USER\Software\Vek, else of HKEY_LOCAL_MACHINE\Software\Vek;
// the empty tag when neither exists.
LanguageTag ReadLanguageOverride();

// Stores a tag's text machine-wide (then removes the user's value), or for the user when the
// machine-wide value cannot be written. Without inForce nothing changes while an override is
// stored; an empty tag is never stored.
void WriteLanguageOverride(const LanguageTag& inTag, bool inForce);

// Pairs of words split at white space: false for an empty text, a word without its partner, or
// white space at the end.
bool ParseLanguageMap(const std::u16string& inText, std::vector<std::pair<std::u16string, std::u16string>>& outPairs);

// When the Windows user-interface language (the override ignored, chosen afresh) is exactly the
// source, stores the target as the override unless one is stored; true when the source matched.
bool MapLanguagePair(const std::u16string& inSource, const std::u16string& inTarget);

// The support library's translation of a text; empty when there is none.
std::u16string Translate(const std::u16string& inText);

// Copies "<path>-<override>.dll" over "<path>.dll" (a resource library: its shared object and its
// strings beside it). The result of the copy is not reported.
void FreezeResourceLibrary(const std::u16string& inPath);

}  // namespace vek::installer
