#include "vek/MBString.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

using vek::MBString;

namespace {

std::vector<std::string> Utf8Pieces(const std::vector<MBString>& inPieces) {
  std::vector<std::string> pieces;
  for (const MBString& piece : inPieces) pieces.push_back(piece.GetUTF8());
  return pieces;
}

TEST(MBString, ConstructionReadsUtf8) {
  EXPECT_EQ(MBString("h\xC3\xA9llo").GetWide(), u"h\u00E9llo");
  // A character count walks UTF-8 characters by their lead bytes.
  EXPECT_EQ(MBString("h\xC3\xA9llo", 2).GetWide(), u"h\u00E9");
  // A sequence cut short by the zero byte ends the walk there.
  EXPECT_EQ(MBString("a\xE2\x82", 5).GetWide(), u"a\uFFFD");
  EXPECT_EQ(MBString("abcdef", 0, 2).GetWide(), u"ab");
  EXPECT_EQ(MBString(static_cast<const char*>(nullptr)).GetLength(), 0u);
  EXPECT_EQ(MBString(static_cast<const char16_t*>(nullptr)).GetLength(), 0u);
  EXPECT_EQ(MBString(std::string("a\0b", 3)).GetLength(), 3u);
  EXPECT_EQ(MBString(u"abcdef", 3).GetWide(), u"abc");
  EXPECT_EQ(MBString('x').GetWide(), u"x");
  EXPECT_EQ(MBString(char16_t(0x20AC)).GetUTF8(), "\xE2\x82\xAC");
  // Malformed input is never an error.
  EXPECT_EQ(MBString("\xFF" "ok").GetWide(), u"\uFFFDok");
}

TEST(MBString, LengthCountsCodeUnits) {
  const MBString smile(u"\xD83D\xDE00!");
  EXPECT_EQ(smile.GetLength(), 3u);
  EXPECT_EQ(smile[0], char16_t(0xD83D));
  EXPECT_EQ(smile.GetUTF8(), "\xF0\x9F\x98\x80!");
}

TEST(MBString, NarrowFormsFollowTheContent) {
  MBString text(u"caf\u00E9");
  EXPECT_EQ(text.GetUTF8(), "caf\xC3\xA9");
  EXPECT_EQ(text.GetANSI(), "caf\xC3\xA9");
  text += u'!';
  EXPECT_EQ(text.GetUTF8(), "caf\xC3\xA9!");
  text.Erase(0, 1);
  EXPECT_EQ(text.GetANSI(), "af\xC3\xA9!");
  text.Clear();
  EXPECT_EQ(text.GetUTF8(), "");
  EXPECT_EQ(text.GetANSI(), "");
  // A unit the code page cannot carry is "?" there and U+FFFD in UTF-8.
  const MBString lone(std::u16string(1, char16_t(0xDC01)));
  EXPECT_EQ(lone.GetANSI(), "?");
  EXPECT_EQ(lone.GetUTF8(), "\xEF\xBF\xBD");
  MBString copy;
  copy = text;
  EXPECT_EQ(copy.ToUTF8(), "");
}

TEST(MBString, PositionsPastTheEndThrow) {
  MBString text("abc");
  const auto expectPosition = [](auto inCall) {
    try {
      inCall();
      ADD_FAILURE() << "no throw";
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "invalid string position");
    }
  };
  expectPosition([&] { text.Mid(4); });
  expectPosition([&] { text.Erase(4, 1); });
  expectPosition([&] { text.Insert(4, MBString("x")); });
  expectPosition([&] { text.Insert(0, MBString("x"), 2); });
  expectPosition([&] { text.Replace(5, 1, 1, u'x'); });
  EXPECT_EQ(text.Mid(3).GetLength(), 0u);
  EXPECT_EQ(text.Mid(1, MBString::npos).GetUTF8(), "bc");
  EXPECT_EQ(text.Mid(1, 99).GetUTF8(), "bc");
}

TEST(MBString, EditingOperations) {
  MBString text("hello");
  text.Insert(5, MBString(" big world"), 4, 6);
  EXPECT_EQ(text.GetUTF8(), "hello world");
  text.Insert(0, 2, u'>');
  EXPECT_EQ(text.GetUTF8(), ">>hello world");
  text.Replace(0, 2, 1, u'#');
  EXPECT_EQ(text.GetUTF8(), "#hello world");
  text.Erase(6);
  EXPECT_EQ(text.GetUTF8(), "#hello");
  text.Insert(0, text, 1, 2);
  EXPECT_EQ(text.GetUTF8(), "he#hello");
  EXPECT_EQ((MBString("a") + u"b" + "c").GetUTF8(), "abc");
  EXPECT_EQ((u"x" + MBString("y")).GetUTF8(), "xy");
  EXPECT_EQ(("\xC3\xA9" + MBString("y")).GetWide(), u"\u00E9y");
}

TEST(MBString, ReplaceText) {
  const struct {
    const char* text;
    const char* find;
    const char* with;
    bool firstOnly;
    const char* expected;
  } cases[] = {
      {"aXbXc", "X", "--", false, "a--b--c"},
      {"aXbXc", "X", "--", true, "a--bXc"},
      {"aaa", "a", "aa", false, "aaaaaa"},  // replacements are not searched again
      {"abc", "", "z", false, "abc"},
      {"abc", "x", "z", false, "abc"},
      {"abab", "ab", "", false, ""},
  };
  for (const auto& c : cases) {
    MBString text(c.text);
    text.Replace(MBString(c.find), MBString(c.with), c.firstOnly);
    EXPECT_EQ(text.GetUTF8(), c.expected) << c.text << " " << c.find;
  }
}

TEST(MBString, CompareAndSearch) {
  EXPECT_EQ(MBString("a").Compare(MBString("b")), -1);
  EXPECT_EQ(MBString("ab").Compare(MBString("a")), 1);
  EXPECT_EQ(MBString("").Compare(MBString("")), 0);
  // Unsigned units: U+FFFF sorts after ASCII.
  EXPECT_EQ(MBString(u"\uFFFF").Compare(MBString("z")), 1);
  EXPECT_EQ(MBString("ABC").Compare(MBString("abc")), -1);
  EXPECT_EQ(MBString("ABC").Compare(MBString("abc"), true), 0);
  EXPECT_TRUE(MBString(u"\u00C9COLE").IsEqual(MBString(u"\u00E9cole"), true));
  EXPECT_FALSE(MBString(u"\u00C9COLE").IsEqual(MBString(u"\u00E9cole")));
  EXPECT_TRUE(MBString("abc") != "abd");
  EXPECT_FALSE(MBString("\xC3\xA9") != "\xC3\xA9");
  EXPECT_TRUE(MBString("USB Camera").Contains(MBString("CAM"), true));
  EXPECT_FALSE(MBString("USB Camera").Contains(MBString("CAM")));

  const MBString text("abcabc");
  EXPECT_EQ(text.Find(MBString("bc")), 1);
  EXPECT_EQ(text.Find(MBString("bc"), 2), 4);
  EXPECT_EQ(text.Find(MBString("bx"), 0, 1), 1);
  EXPECT_EQ(text.Find(MBString("x")), -1);
  EXPECT_EQ(text.Find(MBString("a"), 10), -1);
  EXPECT_EQ(text.ReverseFind(MBString("bc")), 4);
  EXPECT_EQ(text.ReverseFind(MBString("bc"), 3), 1);
  EXPECT_EQ(text.ReverseFind(MBString("bc"), 0), -1);
  EXPECT_EQ(text.ReverseFind(MBString(""), 2), 2);
  EXPECT_EQ(text.ReverseFind(MBString("")), 6);
}

TEST(MBString, WildcardMatch) {
  const struct {
    const char* text;
    const char* pattern;
    bool ignoreCase;
    bool expected;
  } cases[] = {
      {"report.txt", "*.TXT", true, true},
      {"report.txt", "*.TXT", false, false},
      {"a", "ab", false, false},
      {"a", "a*", false, true},
      {"", "?", false, false},
      {"", "*", false, true},
      {"", "", false, true},
      {"x", "", false, false},
      {"readme", "*.*", false, false},
      {"a.b.c", "*.*", false, true},
      {"0x1F", "0x*", false, true},
      {"abcbd", "a*b?", false, true},
      {"abc", "a?c", false, true},
      {"abc", "a?", false, false},
      {"ab", "*b*", false, true},
      // The text is used up with two pattern units left: only a single closing "*" may remain.
      {"a", "a**", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MBString(c.text).WildcardMatch(MBString(c.pattern), c.ignoreCase), c.expected)
        << c.text << " ~ " << c.pattern;
}

TEST(MBString, MatchScore) {
  const struct {
    const char* candidate;
    const char* wanted;
    int score;
  } cases[] = {
      {"Camera", "Camera", 1000000}, {"Camera HD", "Camera", 999997}, {"camera hd", "Camera", 99997},
      {"USB Camera", "camera", 9996}, {"", "", 1000000},             {"Cam", "Camera", 0},
      {"Microphone", "camera", 0},    {"x", "", 1000000 - 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MBString(c.candidate).MatchScore(MBString(c.wanted)), c.score) << c.candidate << " / " << c.wanted;
}

TEST(MBString, SplitIntoNewVectorKeepsTheRest) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(Utf8Pieces(MBString("a,b,").Split(MBString(","))), (Pieces{"a", "b", ""}));
  EXPECT_EQ(Utf8Pieces(MBString("").Split(MBString(","))), (Pieces{""}));
  EXPECT_EQ(Utf8Pieces(MBString("a,,b").Split(MBString(","))), (Pieces{"a", "", "b"}));
  EXPECT_EQ(Utf8Pieces(MBString("a,b").Split(MBString(""))), (Pieces{"a,b"}));
  EXPECT_EQ(Utf8Pieces(MBString("a|b:c").Split(MBString("|:"))), (Pieces{"a", "b", "c"}));
}

TEST(MBString, SplitIntoCallersVectorDropsTrailingEmpty) {
  using Pieces = std::vector<std::string>;
  const struct {
    const char* text;
    const char* delimiters;
    Pieces expected;
  } cases[] = {
      {"a,b,", ",", {"a", "b"}}, {"", ",", {}},           {"a,,b", ",", {"a", "", "b"}},
      {",a", ",", {"", "a"}},    {"a|b:c", "|:", {"a", "b", "c"}}, {"ab", "", {"ab"}},
  };
  for (const auto& c : cases) {
    std::vector<MBString> pieces{MBString("kept")};
    EXPECT_EQ(MBString(c.text).Split(pieces, MBString(c.delimiters)), int(c.expected.size())) << c.text;
    Pieces expected{"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(Utf8Pieces(pieces), expected) << c.text;
  }
}

TEST(MBString, Trim) {
  MBString text("\t hello \r\n");
  text.Trim(true, true);
  EXPECT_EQ(text.GetUTF8(), "hello");
  // Units 28 to 31 are not trimmed.
  MBString kept(u"\x1C" u"x\x1F");
  kept.Trim(true, true);
  EXPECT_EQ(kept.GetLength(), 3u);
  MBString oneSide("  x  ");
  oneSide.Trim(true, false);
  EXPECT_EQ(oneSide.GetUTF8(), "x  ");
  oneSide.Trim(false, true);
  EXPECT_EQ(oneSide.GetUTF8(), "x");
  MBString blank(" \x01 ");
  blank.Trim(true, true);
  EXPECT_EQ(blank.GetLength(), 0u);
}

TEST(MBString, UrlDecode) {
  const std::pair<const char*, const char*> cases[] = {
      {"%41%4a", "AJ"},
      {"100%", "100%"},
      {"a%2", "a%2"},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"a+b%20c", "a+b c"},
      // Digits are not validated: 'z' -> 'Z' (90) -> 35, and 16 * 35 + 35 = 595 = 83 ('S') modulo 256.
      {"%zz", "S"},
      // A decoded byte sequence that is not UTF-8 reads as U+FFFD.
      {"%ff", "\xEF\xBF\xBD"},
  };
  for (const auto& [escaped, plain] : cases) {
    MBString text(escaped);
    text.UrlDecode();
    EXPECT_EQ(text.GetUTF8(), plain) << escaped;
  }
}

TEST(MBString, UrlEscape) {
  EXPECT_EQ(MBString("a b").UrlEscape().GetUTF8(), "a%20b");
  EXPECT_EQ(MBString("\xE2\x82\xAC").UrlEscape().GetUTF8(), "%e2%82%ac");
  EXPECT_EQ(MBString("a*b").UrlEscape().GetUTF8(), "a%2ab");
  EXPECT_EQ(MBString("a/b").UrlEscape(MBString("/")).GetUTF8(), "a%2fb");
  EXPECT_EQ(MBString("<#%>").UrlEscape().GetUTF8(), "%3c%23%25%3e");
  EXPECT_EQ(MBString("\t\x7F~").UrlEscape().GetUTF8(), "%09%7f~");
  EXPECT_EQ(MBString("").UrlEscape().GetUTF8(), "");
  MBString roundTrip(MBString(u"x \u00E9/\u20AC%").UrlEscape(MBString("/")));
  roundTrip.UrlDecode();
  EXPECT_EQ(roundTrip.GetWide(), u"x \u00E9/\u20AC%");
}

TEST(MBString, ToInt) {
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"0x1F", true, 31},        {"42", true, 42},         {"abc", false, 0},
      {"0x", true, 0},           {"0X10", true, 16},       {"  -17", true, -17},
      {"+5", true, 5},           {"12abc", true, 12},      {"", false, 0},
      {"99999999999", true, INT_MAX}, {"-99999999999", true, INT_MIN}, {"0xFFFFFFFF", true, INT_MAX},
      {" 0x10", true, 0},
  };
  for (const auto& c : cases) {
    int value = 12345;
    EXPECT_EQ(MBString(c.text).ToInt(value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(MBString, LowerCase) {
  MBString text(u"\u00C0B\u0391z");
  EXPECT_EQ(text.ToLower().GetWide(), u"\u00E0b\u03B1z");
  EXPECT_EQ(text.GetWide(), u"\u00C0B\u0391z");
  text.MakeLower();
  EXPECT_EQ(text.GetWide(), u"\u00E0b\u03B1z");
}

TEST(MBString, RegexMatches) {
  EXPECT_TRUE(MBString("abc123").RegexFullMatch(MBString("[a-z]+\\d+")));
  EXPECT_FALSE(MBString("abc123!").RegexFullMatch(MBString("[a-z]+\\d+")));
  EXPECT_TRUE(MBString("ABC").RegexFullMatch(MBString("abc"), true));
  EXPECT_FALSE(MBString("ABC").RegexFullMatch(MBString("abc"), false));
  // UTF-8 mode: one non-ASCII character is one "." and case folds beyond ASCII.
  EXPECT_TRUE(MBString(u"\u00E9").RegexFullMatch(MBString(".")));
  EXPECT_TRUE(MBString(u"\u00C9").RegexFullMatch(MBString(u"\u00E9"), true));
  EXPECT_FALSE(MBString("x").RegexFullMatch(MBString("(")));
}

TEST(MBString, RegexCaptures) {
  std::vector<MBString> captures;
  ASSERT_TRUE(MBString(u"cl\u00E9=value").RegexMatch(MBString("([^=]+)=(\\w+)"), captures, false, true));
  ASSERT_EQ(captures.size(), 2u);
  EXPECT_EQ(captures[0].GetWide(), u"cl\u00E9");
  EXPECT_EQ(captures[1].GetUTF8(), "value");

  // Unanchored finds the group inside; anchored needs the whole subject.
  ASSERT_TRUE(MBString("xx12yy").RegexMatch(MBString("(\\d+)"), captures));
  EXPECT_EQ(Utf8Pieces(captures), (std::vector<std::string>{"12"}));
  EXPECT_FALSE(MBString("xx12yy").RegexMatch(MBString("(\\d+)"), captures, false, true));
  EXPECT_EQ(Utf8Pieces(captures), (std::vector<std::string>{"12"}));  // left as it was

  // An optional group that did not take part is empty.
  ASSERT_TRUE(MBString("ac").RegexMatch(MBString("a(b)?(c)"), captures, false, true));
  EXPECT_EQ(Utf8Pieces(captures), (std::vector<std::string>{"", "c"}));

  // Without groups the vector is untouched.
  EXPECT_TRUE(MBString("abc").RegexMatch(MBString("b"), captures));
  EXPECT_FALSE(MBString("abc").RegexMatch(MBString("b"), captures, false, true));
  EXPECT_EQ(captures.size(), 2u);

  // An invalid pattern empties the captures.
  EXPECT_FALSE(MBString("abc").RegexMatch(MBString("(a"), captures));
  EXPECT_TRUE(captures.empty());
}

}  // namespace
