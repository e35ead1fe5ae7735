// Conversions between UTF-8, UTF-16 and the narrow code page, and the simple lower-case mapping of
// UTF-16 code units. Every text boundary of the system goes through these, so they are kept fast.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vek {

// UTF-8 to UTF-16. Malformed input never fails: each maximal ill-formed subpart becomes U+FFFD.
// Overlong forms, encoded surrogates and values above U+10FFFF are ill-formed.
void Utf8ToUtf16(std::string_view inText, std::u16string& outText);
std::u16string Utf8ToUtf16(std::string_view inText);

// UTF-16 to UTF-8. A surrogate without its partner becomes U+FFFD.
void Utf16ToUtf8(std::u16string_view inText, std::string& outText);
std::string Utf16ToUtf8(std::u16string_view inText);

// UTF-16 to the narrow system code page. On Linux that is UTF-8; a unit it cannot carry (a
// surrogate without its partner) becomes "?", the default character of the conversion.
void Utf16ToAnsi(std::u16string_view inText, std::string& outText);

// The simple lower-case mapping of one UTF-16 code unit (surrogates and units without a mapping
// are returned unchanged), independent of the process locale.
char16_t LowerCaseUnit(char16_t inUnit);

// Lower-cases every code unit in place.
void LowerCaseInPlace(std::u16string& ioText);

}  // namespace vek
