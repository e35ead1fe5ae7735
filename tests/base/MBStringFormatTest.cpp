#include "vek/MBString.h"

#include <gtest/gtest.h>

using vek::MBString;

namespace {

TEST(MBStringFormat, NarrowFormatIsUtf8) {
  MBString text;
  EXPECT_EQ(text.Format("%d-%s-%05.1f", 5, "\xC3\xA9", 2.25).GetWide(), u"5-\u00E9-002.2");
  EXPECT_EQ(text.Format("%s", "").GetLength(), 0u);
  text.Format("%c%c", 'a', 'b');
  EXPECT_EQ(text.GetUTF8(), "ab");
  // A long result is measured first, not cut.
  text.Format("%s|%s", std::string(5000, 'x').c_str(), "end");
  EXPECT_EQ(text.GetLength(), 5004u);
}

TEST(MBStringFormat, AppendFormatKeepsTheOldText) {
  MBString text("x");
  text.AppendFormat("%d", 7);
  EXPECT_EQ(text.GetUTF8(), "x7");
  text.AppendFormat("%s", "");
  EXPECT_EQ(text.GetUTF8(), "x7");
  text.AppendFormat(u"%s", u"\u20AC");
  EXPECT_EQ(text.GetWide(), u"x7\u20AC");
  text.AppendFormat(u"%n", nullptr);
  EXPECT_EQ(text.GetWide(), u"x7\u20AC");
}

TEST(MBStringFormat, WideFormatFollowsWideRules) {
  const struct {
    const char* name;
    MBString result;
    std::u16string expected;
  } cases[] = {
      {"wide %s", MBString().Format(u"%s=%d", u"k\u00E9y", 3), u"k\u00E9y=3"},
      {"%ls", MBString().Format(u"[%ls]", u"\xD83D\xDE00"), u"[\xD83D\xDE00]"},
      {"narrow %hs and %S", MBString().Format(u"%hs/%S", "\xC3\xA9", "b"), u"\u00E9/b"},
      {"width and precision", MBString().Format(u"[%5s|%-4s|%.2s]", u"ab", u"c", u"xyz"), u"[   ab|c   |xy]"},
      {"star width", MBString().Format(u"[%*s|%-*d]", 4, u"a", 3, 7), u"[   a|7  ]"},
      {"characters", MBString().Format(u"%c%hc%3c", 0x20AC, 'n', u'z'), u"\u20ACn  z"},
      {"numbers", MBString().Format(u"%x %X %o %u %+d", 255, 255, 8, 3000000000u, 4), u"ff FF 10 3000000000 +4"},
      {"64-bit", MBString().Format(u"%lld %I64d %zu", -5000000000LL, 1LL << 40, size_t(7)),
       u"-5000000000 1099511627776 7"},
      {"short and char", MBString().Format(u"%hd %hhu", 70000, 300), u"4464 44"},
      {"floating", MBString().Format(u"%.3f %e %g", 3.14159, 1500.0, 0.5), u"3.142 1.500000e+03 0.5"},
      {"percent", MBString().Format(u"100%%"), u"100%"},
      {"null string", MBString().Format(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
      {"%n refused", MBString().Format(u"a%n", nullptr), u""},
      {"cut conversion", MBString().Format(u"abc%"), u""},
      {"unknown conversion", MBString().Format(u"%y"), u""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result.GetWide(), c.expected) << c.name;
}

TEST(MBStringFormat, FormatVTakesAnArgumentList) {
  struct Helper {
    static MBString Narrow(const char* inFormat, ...) {
      va_list args;
      va_start(args, inFormat);
      MBString text;
      text.FormatV(inFormat, args);
      va_end(args);
      return text;
    }
    static MBString Wide(const char16_t* inFormat, ...) {
      va_list args;
      va_start(args, inFormat);
      MBString text("old");
      text.FormatV(inFormat, args);
      va_end(args);
      return text;
    }
  };
  EXPECT_EQ(Helper::Narrow("%s:%d", "a", 1).GetUTF8(), "a:1");
  EXPECT_EQ(Helper::Wide(u"%s:%d", u"b", 2).GetUTF8(), "b:2");
  EXPECT_EQ(Helper::Wide(u"%y").GetLength(), 0u);
}

}  // namespace
