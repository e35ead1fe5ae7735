// Locale facts (GetLocaleInfoW) from a built-in table: the English and native names of the common
// languages, found by the primary language of a locale id, so any sub-language of a listed
// language answers. The user's own language comes from the POSIX locale.
#pragma once

#include "platform/wintypes/WinTypes.h"

#include <string>

namespace platform::nls {

using LCTYPE = com::DWORD;

inline constexpr LCTYPE LOCALE_SNATIVELANGNAME = 0x00000004;
inline constexpr LCTYPE LOCALE_SENGLANGUAGE = 0x00001001;

// The text with its terminator into outData; the characters written, terminator included. With a
// size of 0, the size needed. 0 for an unknown locale or kind, or a buffer too small.
int GetLocaleInfoW(com::DWORD inLocale, LCTYPE inType, char16_t* outData, int inSize);

// The user's user-interface language as a tag, from the POSIX locale: LC_ALL, then LC_MESSAGES,
// then LANG (the first that is set and not empty), without its code set and modifier and with "-"
// for "_" ("de_DE.UTF-8" gives "de-DE"). "C", "POSIX" and no locale give the empty text.
std::u16string UserDefaultUILanguageName();

}  // namespace platform::nls
