#include "vek/StringConversions.h"

#include "vek/TextConversion.h"
#include "vek/Variant.h"

#include <cstring>

namespace vek {

void MultiByteToWide(const char* inText, std::u16string& outText, uint32_t inCodePage) {
  outText.clear();
  if (!inText) return;
  switch (inCodePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_MACCP:
    case CP_THREAD_ACP:
    case CP_UTF8: Utf8ToUtf16(std::string_view(inText, std::strlen(inText)), outText); break;
    default: break;  // a code page this system does not have
  }
}

std::u16string Utf8ToWide(const char* inText) {
  std::u16string out;
  MultiByteToWide(inText, out, CP_UTF8);
  return out;
}

std::string WideToUtf8(const char16_t* inText) {
  if (!inText) return {};
  return Utf16ToUtf8(std::u16string_view(inText));
}

platform::com::BSTR Utf8ToBstr(const char* inText) {
  if (!inText) return nullptr;
  const std::u16string wide = Utf8ToWide(inText);
  return platform::com::SysAllocStringLen(wide.data(), static_cast<platform::com::UINT>(wide.size()));
}

MBString VariantToString(const Variant& inValue) { return MBString(inValue.AsString()); }

}  // namespace vek
