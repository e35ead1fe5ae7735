#include "platform/shell/StringData.h"

#include <algorithm>
#include <set>

namespace platform::shell {

namespace {

char16_t LowerAscii(char16_t inUnit) { return inUnit >= u'A' && inUnit <= u'Z' ? char16_t(inUnit + 32) : inUnit; }

bool EqualIgnoringCase(std::u16string_view inLeft, std::u16string_view inRight) {
  return inLeft.size() == inRight.size() &&
         std::equal(inLeft.begin(), inLeft.end(), inRight.begin(),
                    [](char16_t a, char16_t b) { return LowerAscii(a) == LowerAscii(b); });
}

std::u16string_view LanguageSubtag(std::u16string_view inTag) { return inTag.substr(0, inTag.find(u'-')); }

int HexDigit(char inChar) {
  if (inChar >= '0' && inChar <= '9') return inChar - '0';
  if (inChar >= 'a' && inChar <= 'f') return inChar - 'a' + 10;
  if (inChar >= 'A' && inChar <= 'F') return inChar - 'A' + 10;
  return -1;
}

// Strict UTF-8 (no overlong forms, no surrogates, at most U+10FFFF) to UTF-16.
bool DecodeUtf8(std::string_view inText, std::u16string& outText) {
  outText.clear();
  size_t at = 0;
  while (at < inText.size()) {
    const unsigned char lead = static_cast<unsigned char>(inText[at]);
    char32_t code = 0;
    size_t extra = 0;
    char32_t least = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F, extra = 1, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F, extra = 2, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07, extra = 3, least = 0x10000;
    } else {
      return false;
    }
    if (at + extra >= inText.size() && extra > 0) return false;
    for (size_t i = 1; i <= extra; ++i) {
      const unsigned char next = static_cast<unsigned char>(inText[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code >= 0x10000) {
      code -= 0x10000;
      outText.push_back(char16_t(0xD800 + (code >> 10)));
      outText.push_back(char16_t(0xDC00 + (code & 0x3FF)));
    } else {
      outText.push_back(char16_t(code));
    }
    at += extra + 1;
  }
  return true;
}

bool ReadHeader(std::string_view inLine, StringSection& outSection) {
  // "[0x" + four hex digits + " " + tag + "]"
  if (inLine.size() < 10 || inLine.substr(0, 3) != "[0x" || inLine.back() != ']' || inLine[7] != ' ') return false;
  unsigned language = 0;
  for (size_t i = 3; i < 7; ++i) {
    const int digit = HexDigit(inLine[i]);
    if (digit < 0) return false;
    language = language * 16 + unsigned(digit);
  }
  const std::string_view tag = inLine.substr(8, inLine.size() - 9);
  if (tag.empty() || !std::all_of(tag.begin(), tag.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      }))
    return false;
  outSection.mLanguage = uint16_t(language);
  outSection.mTag.assign(tag.begin(), tag.end());
  return true;
}

bool ReadString(std::string_view inLine, uint16_t& outId, std::u16string& outText) {
  const size_t equals = inLine.find('=');
  if (equals == 0 || equals == std::string_view::npos || equals > 5) return false;
  unsigned id = 0;
  for (size_t i = 0; i < equals; ++i) {
    if (inLine[i] < '0' || inLine[i] > '9') return false;
    id = id * 10 + unsigned(inLine[i] - '0');
  }
  if (id > 0xFFFF) return false;
  std::string text;
  for (size_t i = equals + 1; i < inLine.size(); ++i) {
    if (inLine[i] != '\\') {
      text.push_back(inLine[i]);
      continue;
    }
    if (++i == inLine.size()) return false;
    switch (inLine[i]) {
      case '\\': text.push_back('\\'); break;
      case 'n': text.push_back('\n'); break;
      case 't': text.push_back('\t'); break;
      default: return false;
    }
  }
  outId = uint16_t(id);
  return DecodeUtf8(text, outText);
}

}  // namespace

bool ParseStringData(std::string_view inText, std::vector<StringSection>& outSections, size_t* outBadLine) {
  outSections.clear();
  std::set<uint16_t> languages;
  size_t number = 0;
  size_t start = 0;
  const auto bad = [&] {
    outSections.clear();
    if (outBadLine) *outBadLine = number;
    return false;
  };
  while (start < inText.size()) {
    size_t end = inText.find('\n', start);
    if (end == std::string_view::npos) end = inText.size();
    std::string_view line = inText.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      StringSection section;
      if (!ReadHeader(line, section) || !languages.insert(section.mLanguage).second) return bad();
      outSections.push_back(std::move(section));
      continue;
    }
    uint16_t id = 0;
    std::u16string text;
    if (outSections.empty() || !ReadString(line, id, text)) return bad();
    if (!outSections.back().mStrings.emplace(id, std::move(text)).second) return bad();
  }
  return true;
}

std::vector<const StringSection*> SectionsForLanguage(const std::vector<StringSection>& inSections,
                                                      uint16_t inLanguage) {
  std::vector<const StringSection*> chosen;
  const auto add = [&](const StringSection& inSection) {
    if (std::find(chosen.begin(), chosen.end(), &inSection) == chosen.end()) chosen.push_back(&inSection);
  };
  for (const StringSection& section : inSections) {
    if (section.mLanguage == inLanguage) add(section);
  }
  for (const StringSection& section : inSections) {
    if ((section.mLanguage & 0x3FF) == (inLanguage & 0x3FF)) add(section);
  }
  for (const StringSection& section : inSections) {
    if (section.mLanguage == kFallbackLanguage) add(section);
  }
  return chosen;
}

std::vector<const StringSection*> SectionsForTag(const std::vector<StringSection>& inSections,
                                                 std::u16string_view inTag) {
  std::vector<const StringSection*> chosen;
  const auto add = [&](const StringSection& inSection) {
    if (std::find(chosen.begin(), chosen.end(), &inSection) == chosen.end()) chosen.push_back(&inSection);
  };
  if (!inTag.empty()) {
    for (const StringSection& section : inSections) {
      if (EqualIgnoringCase(section.mTag, inTag)) add(section);
    }
    for (const StringSection& section : inSections) {
      if (EqualIgnoringCase(LanguageSubtag(section.mTag), LanguageSubtag(inTag))) add(section);
    }
  }
  for (const StringSection& section : inSections) {
    if (section.mLanguage == kFallbackLanguage) add(section);
  }
  return chosen;
}

const std::u16string* FindString(const std::vector<const StringSection*>& inSections, uint16_t inId) {
  for (const StringSection* section : inSections) {
    const auto found = section->mStrings.find(inId);
    if (found != section->mStrings.end()) return &found->second;
  }
  return nullptr;
}

}  // namespace platform::shell
