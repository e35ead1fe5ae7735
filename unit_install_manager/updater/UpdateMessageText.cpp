// What of a descriptor may reach the message box and the browser.
#include "unit_install_manager/updater/SoftwareUpdater.h"

#include "vek/MessageBoxParams.h"

namespace vek {

bool IsOpenableUpdateAddress(const MBString& inAddress) {
  const std::u16string& text = inAddress.GetWide();
  // The opener would run a launch entry's command for the marker and translate marked parts.
  if (inAddress.Contains(MBString("SmartLaunch\\"), true) || inAddress.Contains(MBString("BeginTrans"), true) ||
      inAddress.Contains(MBString("EndTrans"), true))
    return false;
  for (const char16_t unit : text) {
    if (unit <= 0x20 || unit == 0x7F || unit == u'"' || unit == u'\\') return false;
  }
  size_t hostStart = 0;
  for (const char* scheme : {"http://", "https://"}) {
    const MBString prefix(scheme);
    if (text.size() > prefix.GetLength() && inAddress.Mid(0, prefix.GetLength()).IsEqual(prefix, true))
      hostStart = prefix.GetLength();
  }
  if (hostStart == 0) return false;
  // A host must follow: "http:///etc" or "https://?x" name none.
  const char16_t first = text[hostStart];
  return first != u'/' && first != u'?' && first != u'#' && first != u'@' && first != u':';
}

std::u16string JoinButtonCaptions(const std::vector<MBString>& inCaptions) {
  std::u16string joined;
  for (const MBString& caption : inCaptions) {
    // A caption cut part-way would shift every later result onto another button.
    if (joined.size() + caption.GetLength() + 1 >= size_t(MessageBoxParams::kTextSize)) break;
    joined += caption.GetWide();
    joined += u'\n';
  }
  return joined;
}

}  // namespace vek
