// Language names of locale ids from the built-in table.
#include "platform/nls/LocaleInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::nls {
namespace {

std::u16string Name(com::DWORD inLocale, LCTYPE inType) {
  char16_t buffer[64] = {};
  const int count = GetLocaleInfoW(inLocale, inType, buffer, 64);
  return count > 0 ? std::u16string(buffer, size_t(count - 1)) : std::u16string(u"<none>");
}

TEST(LocaleInfoTest, EnglishAndNativeNamesBySubLanguageAlike) {
  struct Case {
    com::DWORD locale;
    const char16_t* english;
    const char16_t* native;
  } cases[] = {
      {0x0409, u"English", u"English"},
      {0x0809, u"English", u"English"},
      {0x040C, u"French", u"fran\u00E7ais"},
      {0x0807, u"German", u"Deutsch"},
      {0x0411, u"Japanese", u"\u65E5\u672C\u8A9E"},
      {0x0419, u"Russian", u"\u0440\u0443\u0441\u0441\u043A\u0438\u0439"},
      {0x0000, u"<none>", u"<none>"},
      {0x007F, u"<none>", u"<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(Name(c.locale, LOCALE_SENGLANGUAGE), c.english);
    EXPECT_EQ(Name(c.locale, LOCALE_SNATIVELANGNAME), c.native);
  }
}

TEST(LocaleInfoTest, SizeQueriesAndShortBuffers) {
  EXPECT_EQ(GetLocaleInfoW(0x0407, LOCALE_SENGLANGUAGE, nullptr, 0), 7);  // "German" and its end
  char16_t small[6] = {};
  EXPECT_EQ(GetLocaleInfoW(0x0407, LOCALE_SENGLANGUAGE, small, 6), 0);
  EXPECT_EQ(GetLocaleInfoW(0x0407, 0x0002, small, 6), 0);  // a kind the table does not hold
}

}  // namespace
}  // namespace platform::nls
