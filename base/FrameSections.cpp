#include "vek/FrameSections.h"

namespace lumora {

namespace {

constexpr std::u16string_view kKernelNamespace = u"\\BaseNamedObjects\\";

// Consumes inText from the front of ioName when it starts with it (the names are ASCII).
bool ConsumeAscii(std::u16string_view& ioName, std::string_view inText) {
  if (ioName.size() < inText.size()) return false;
  for (size_t i = 0; i < inText.size(); ++i) {
    if (ioName[i] != static_cast<char16_t>(inText[i])) return false;
  }
  ioName.remove_prefix(inText.size());
  return true;
}

}  // namespace

bool IsFrameSectionName(std::u16string_view inName) {
  if (inName.substr(0, kKernelNamespace.size()) != kKernelNamespace) return false;
  inName.remove_prefix(kKernelNamespace.size());
  if (!ConsumeAscii(inName, kFrameSectionBaseName)) return false;
  if (inName.size() < size_t(kFrameSectionDigits)) return false;
  for (int32_t i = 0; i < kFrameSectionDigits; ++i) {
    if (inName[size_t(i)] < u'0' || inName[size_t(i)] > u'9') return false;
  }
  inName.remove_prefix(size_t(kFrameSectionDigits));
  return ConsumeAscii(inName, kFrameSectionSuffix) && inName.empty();
}

}  // namespace lumora
