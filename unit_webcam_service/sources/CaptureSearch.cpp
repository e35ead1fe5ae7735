#include "unit_webcam_service/sources/CaptureSearch.h"

#include "vek/Variant.h"

#include <algorithm>

namespace lumora {

namespace {

int HexDigit(char inChar) {
  if (inChar >= '0' && inChar <= '9') return inChar - '0';
  if (inChar >= 'a' && inChar <= 'f') return inChar - 'a' + 10;
  if (inChar >= 'A' && inChar <= 'F') return inChar - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& inText) {
  std::string result;
  for (size_t i = 0; i < inText.size(); ++i) {
    if (inText[i] == '%' && i + 2 < inText.size() && HexDigit(inText[i + 1]) >= 0 && HexDigit(inText[i + 2]) >= 0) {
      result.push_back(static_cast<char>(HexDigit(inText[i + 1]) * 16 + HexDigit(inText[i + 2])));
      i += 2;
    } else {
      result.push_back(inText[i]);
    }
  }
  return result;
}

}  // namespace

std::string CaptureSearchText(const vek::Path& inPath) {
  vek::Variant query;
  query.FromQueryString(inPath.GetParts(vek::kPathQuery), true);
  std::string search;
  if (const vek::Variant* value = query.GetType() == vek::Variant::kStringMap ? query.Find("search") : nullptr)
    search = PercentDecode(value->AsString(""));
  if (search.empty()) search = inPath.GetParts(vek::kPathAddress).GetUTF8();
  return search;
}

vek::MBString CaptureDeviceSearch(const vek::MBString& inSearch) {
  vek::MBString search = inSearch;
  search.Replace(vek::MBString("@device:pnp:"), vek::MBString(), true);
  return search;
}

int CaptureMatchScore(const vek::MBString& inFriendlyName, const vek::MBString& inDevicePath,
                      const vek::MBString& inSearch) {
  return std::max(inDevicePath.MatchScore(inSearch), inFriendlyName.MatchScore(inSearch));
}

}  // namespace lumora
