#include "platform/nls/LocaleInfo.h"

#include <cstdlib>
#include <string>

namespace platform::nls {
namespace {

struct Language {
  com::DWORD primary;
  const char* english;
  const char* native;  // UTF-8
};

// By primary language id (the low 10 bits of a locale id).
constexpr Language kLanguages[] = {
    {0x01, "Arabic", "\u0627\u0644\u0639\u0631\u0628\u064A\u0629"},
    {0x02, "Bulgarian", "\u0431\u044A\u043B\u0433\u0430\u0440\u0441\u043A\u0438"},
    {0x03, "Catalan", "catal\u00E0"},
    {0x04, "Chinese", "\u4E2D\u6587"},
    {0x05, "Czech", "\u010De\u0161tina"},
    {0x06, "Danish", "dansk"},
    {0x07, "German", "Deutsch"},
    {0x08, "Greek", "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC"},
    {0x09, "English", "English"},
    {0x0A, "Spanish", "espa\u00F1ol"},
    {0x0B, "Finnish", "suomi"},
    {0x0C, "French", "fran\u00E7ais"},
    {0x0D, "Hebrew", "\u05E2\u05D1\u05E8\u05D9\u05EA"},
    {0x0E, "Hungarian", "magyar"},
    {0x0F, "Icelandic", "\u00EDslenska"},
    {0x10, "Italian", "italiano"},
    {0x11, "Japanese", "\u65E5\u672C\u8A9E"},
    {0x12, "Korean", "\uD55C\uAD6D\uC5B4"},
    {0x13, "Dutch", "Nederlands"},
    {0x14, "Norwegian", "norsk"},
    {0x15, "Polish", "polski"},
    {0x16, "Portuguese", "portugu\u00EAs"},
    {0x18, "Romanian", "rom\u00E2n\u0103"},
    {0x19, "Russian", "\u0440\u0443\u0441\u0441\u043A\u0438\u0439"},
    {0x1A, "Croatian", "hrvatski"},
    {0x1B, "Slovak", "sloven\u010Dina"},
    {0x1D, "Swedish", "svenska"},
    {0x1E, "Thai", "\u0E44\u0E17\u0E22"},
    {0x1F, "Turkish", "T\u00FCrk\u00E7e"},
    {0x22, "Ukrainian", "\u0443\u043A\u0440\u0430\u0457\u043D\u0441\u044C\u043A\u0430"},
    {0x25, "Estonian", "eesti"},
    {0x26, "Latvian", "latvie\u0161u"},
    {0x27, "Lithuanian", "lietuvi\u0173"},
    {0x39, "Hindi", "\u0939\u093F\u0902\u0926\u0940"},
};

// The table holds only characters of the basic plane.
std::u16string Widen(const char* inUtf8) {
  std::u16string wide;
  const auto* bytes = reinterpret_cast<const unsigned char*>(inUtf8);
  while (*bytes != 0) {
    char32_t code = *bytes++;
    int extra = code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
    code &= extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
    while (extra-- > 0 && *bytes != 0) code = (code << 6) | (*bytes++ & 0x3F);
    wide.push_back(char16_t(code));
  }
  return wide;
}

}  // namespace

int GetLocaleInfoW(com::DWORD inLocale, LCTYPE inType, char16_t* outData, int inSize) {
  const com::DWORD primary = inLocale & 0x3FF;
  if (primary == 0 || (inType != LOCALE_SENGLANGUAGE && inType != LOCALE_SNATIVELANGNAME)) return 0;
  for (const Language& language : kLanguages) {
    if (language.primary != primary) continue;
    const std::u16string text = Widen(inType == LOCALE_SENGLANGUAGE ? language.english : language.native);
    const int needed = int(text.size()) + 1;
    if (inSize == 0) return needed;
    if (outData == nullptr || inSize < needed) return 0;
    text.copy(outData, text.size());
    outData[text.size()] = u'\0';
    return needed;
  }
  return 0;
}

std::u16string UserDefaultUILanguageName() {
  const char* locale = nullptr;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  if (!locale) return {};
  std::string name = locale;
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return {};
  std::u16string text;
  for (const char c : name) text.push_back(c == '_' ? u'-' : char16_t(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace platform::nls
