// URL query strings as string-keyed maps of strings.
#include "vek/MBString.h"
#include "vek/Variant.h"

namespace vek {

namespace {

// Escaped in keys and values on top of what UrlEscape always escapes.
const MBString& QueryExtraEscapes() {
  static const MBString extra(";/?:@=& \"<>#%{}|\\^~[]`");
  return extra;
}

}  // namespace

void Variant::FromQueryString(const MBString& inText, bool inUnescape) {
  Clear();
  const std::string& text = inText.GetUTF8();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(start, end - start);
    const size_t equals = pair.find('=');
    std::string key = pair.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
    if (!key.empty()) {
      if (inUnescape) {
        MBString decodedKey(key);
        MBString decodedValue(value);
        decodedKey.UrlDecode();
        decodedValue.UrlDecode();
        key = decodedKey.GetUTF8();
        value = decodedValue.GetUTF8();
      }
      (*this)[key] = value;
    }
    start = end + 1;
  }
}

MBString Variant::ToQueryString(bool inEscape) const {
  std::string query;
  for (const auto& [key, value] : GetStringMap()) {
    if (!query.empty()) query += '&';
    const std::string text = value.AsString();
    if (inEscape) {
      query += MBString(key).UrlEscape(QueryExtraEscapes()).GetUTF8();
      if (!text.empty()) query += "=" + MBString(text).UrlEscape(QueryExtraEscapes()).GetUTF8();
    } else {
      query += key;
      if (!text.empty()) query += "=" + text;
    }
  }
  return MBString(query);
}

}  // namespace vek
