// The base library's small text conversions between UTF-8, code pages, UTF-16 and COM strings.
// The system code page is UTF-8 here, so CP_ACP and its relatives read UTF-8.
#pragma once

#include "platform/com/Bstr.h"
#include "vek/MBString.h"

#include <cstdint>
#include <string>

namespace vek {

class Variant;

inline constexpr uint32_t CP_ACP = 0;
inline constexpr uint32_t CP_OEMCP = 1;
inline constexpr uint32_t CP_MACCP = 2;
inline constexpr uint32_t CP_THREAD_ACP = 3;
inline constexpr uint32_t CP_UTF8 = 65001;

// The zero-terminated text in a code page as UTF-16; malformed bytes become U+FFFD. The output
// is emptied first and stays empty for a null text or a code page that is not known here.
void MultiByteToWide(const char* inText, std::u16string& outText, uint32_t inCodePage);
// Empty for a null text.
std::u16string Utf8ToWide(const char* inText);
std::string WideToUtf8(const char16_t* inText);
// A new BSTR the caller frees with SysFreeString; null for a null text or when memory runs out.
platform::com::BSTR Utf8ToBstr(const char* inText);
// The value's text form.
MBString VariantToString(const Variant& inValue);

}  // namespace vek
