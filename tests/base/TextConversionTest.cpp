#include "vek/TextConversion.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <random>
#include <string>

namespace {

using vek::Utf16ToAnsi;
using vek::Utf16ToUtf8;
using vek::Utf8ToUtf16;

struct DecodeCase {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// Ill-formed input: one U+FFFD per maximal ill-formed subpart.
const DecodeCase kDecodeCases[] = {
    {"ascii", "abc", u"abc"},
    {"two byte", "\xC3\xA9", u"\u00E9"},
    {"three byte", "\xE2\x82\xAC", u"\u20AC"},
    {"four byte", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
    {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"lead at end", "a\xC3", u"a\uFFFD"},
    {"lead before ascii", "\xC3(", u"\uFFFD("},
    {"overlong two byte", "\xC0\x80", u"\uFFFD\uFFFD"},
    {"overlong three byte", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"cut three byte", "\xE2\x82" "A", u"\uFFFDA"},
    {"cut four byte", "\xF0\x9F\x98" "A", u"\uFFFDA"},
    {"stray continuation", "\x80" "a", u"\uFFFDa"},
    {"bytes never used", "\xF5\xFE\xFF", u"\uFFFD\uFFFD\uFFFD"},
    {"ascii run then multibyte", "abcdefghij\xC3\xA9klmnopqrs", u"abcdefghij\u00E9klmnopqrs"},
};

TEST(TextConversion, Utf8ToUtf16Cases) {
  for (const DecodeCase& c : kDecodeCases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.name;
}

TEST(TextConversion, Utf16ToNarrowForms) {
  const std::u16string good = u"\u00E9\u20AC\xD83D\xDE00";
  EXPECT_EQ(Utf16ToUtf8(good), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // Unpaired surrogates: U+FFFD in UTF-8, the default character in the code-page form.
  const std::u16string bad = std::u16string(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00) + char16_t(0xDBFF);
  EXPECT_EQ(Utf16ToUtf8(bad), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
  std::string ansi;
  Utf16ToAnsi(bad, ansi);
  EXPECT_EQ(ansi, "a?b??");
  Utf16ToAnsi(good, ansi);
  EXPECT_EQ(ansi, Utf16ToUtf8(good));
  EXPECT_EQ(Utf16ToUtf8(u""), "");
}

// glibc's iconv is the independent reference for well-formed text of every length class.
std::u16string IconvToUtf16(const std::string& inText) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  std::string out(inText.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(inText.data());
  size_t inLeft = inText.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &outPtr, &outLeft), size_t(-1));
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return std::u16string(reinterpret_cast<const char16_t*>(out.data()), out.size() / 2);
}

TEST(TextConversion, AgreesWithIconvOnRandomWellFormedText) {
  std::mt19937 random(1234);
  std::string utf8;
  for (int i = 0; i < 20000; ++i) {
    char32_t code;
    switch (random() % 5) {
      case 0: code = 0x20 + random() % 0x5F; break;
      case 1: code = 0x80 + random() % 0x780; break;
      case 2: code = 0x800 + random() % 0xD000; break;
      case 3: code = 0xE000 + random() % 0x2000; break;
      default: code = 0x10000 + random() % 0x100000; break;
    }
    if (code >= 0xD800 && code <= 0xDFFF) code = 'x';
    // Encode by hand; the decoder under test is checked against iconv.
    if (code < 0x80) {
      utf8 += char(code);
    } else if (code < 0x800) {
      utf8 += char(0xC0 | (code >> 6));
      utf8 += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      utf8 += char(0xE0 | (code >> 12));
      utf8 += char(0x80 | ((code >> 6) & 0x3F));
      utf8 += char(0x80 | (code & 0x3F));
    } else {
      utf8 += char(0xF0 | (code >> 18));
      utf8 += char(0x80 | ((code >> 12) & 0x3F));
      utf8 += char(0x80 | ((code >> 6) & 0x3F));
      utf8 += char(0x80 | (code & 0x3F));
    }
    if (random() % 3 == 0) utf8 += "plain ascii run ";
  }
  const std::u16string wide = Utf8ToUtf16(utf8);
  EXPECT_EQ(wide, IconvToUtf16(utf8));
  EXPECT_EQ(Utf16ToUtf8(wide), utf8);
}

TEST(TextConversion, LowerCaseIsUnicodeAndLocaleFree) {
  const std::pair<char16_t, char16_t> cases[] = {
      {u'A', u'a'},       {u'z', u'z'},       {u'1', u'1'},       {0x00C9, 0x00E9}, {0x0391, 0x03B1},
      {0x0410, 0x0430},   {0xFF21, 0xFF41},   {0x00D7, 0x00D7},   {0xD83D, 0xD83D}, {0xDC00, 0xDC00},
  };
  for (const auto& [upper, lower] : cases) EXPECT_EQ(vek::LowerCaseUnit(upper), lower) << int(upper);
  std::u16string text = u"\u00C9COLE Stra\u00DFe";
  vek::LowerCaseInPlace(text);
  EXPECT_EQ(text, u"\u00E9cole stra\u00DFe");
}

}  // namespace
