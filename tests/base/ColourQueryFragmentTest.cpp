// Colours from settings values, URL query strings and settings assembled from fragments.
#include "base/ColourNames.h"
#include "vek/Colour.h"
#include "vek/MBString.h"
#include "vek/Variant.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using vek::Colour;
using vek::Variant;

Variant Parse(const char* inText) {
  Variant value;
  std::string error;
  EXPECT_TRUE(value.FromText(inText, &error)) << error;
  return value;
}

void ExpectColour(const Variant& inValue, float inRed, float inGreen, float inBlue, float inAlpha, bool inUnset) {
  const Colour colour = Colour::FromVariant(inValue);
  const std::string what = inValue.AsString();
  EXPECT_FLOAT_EQ(colour.mRed, inRed) << what;
  EXPECT_FLOAT_EQ(colour.mGreen, inGreen) << what;
  EXPECT_FLOAT_EQ(colour.mBlue, inBlue) << what;
  EXPECT_FLOAT_EQ(colour.mAlpha, inAlpha) << what;
  EXPECT_EQ(colour.mUnset, inUnset) << what;
}

TEST(Colour, FromTexts) {
  ExpectColour(Variant("#f00"), 1, 0, 0, 1, false);
  ExpectColour(Variant("ff0000"), 1, 0, 0, 1, false);
  ExpectColour(Variant("0xFF0000"), 1, 0, 0, 1, false);
  ExpectColour(Variant("#80ff0000"), 1, 0, 0, 128.0f / 255, false);
  // All digits: a decimal int, 123456 = 0x0001E240.
  ExpectColour(Variant("123456"), 0x01 / 255.0f, 0xE2 / 255.0f, 0x40 / 255.0f, 0, false);
  ExpectColour(Variant("red:50"), 1, 0, 0, 0.5f, false);
  ExpectColour(Variant("red:0.5"), 1, 0, 0, 0.5f, false);
  ExpectColour(Variant("red:0x32"), 1, 0, 0, 0.5f, false);
  ExpectColour(Variant("red:062"), 1, 0, 0, 0.5f, false);
  ExpectColour(Variant("Red"), 1, 0, 0, 1, false);
  ExpectColour(Variant("transparent"), 0, 0, 0, 0, false);
  ExpectColour(Variant("TRANSPARENT"), 0, 0, 0, 1, true);
  ExpectColour(Variant("nosuchcolour:25"), 0, 0, 0, 0.25f, true);
  ExpectColour(Variant("#12345"), 0, 0, 0, 1, true);
  ExpectColour(Variant("aliceblue"), 0xF0 / 255.0f, 0xF8 / 255.0f, 1, 1, false);
  ExpectColour(Variant("mediumpurple"), 0x93 / 255.0f, 0x70 / 255.0f, 0xD8 / 255.0f, 1, false);
  ExpectColour(Variant("palevioletred"), 0xD8 / 255.0f, 0x70 / 255.0f, 0x93 / 255.0f, 1, false);
  ExpectColour(Variant("grey"), 128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1, false);
  ExpectColour(Variant("gray"), 128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1, false);
}

TEST(Colour, FromNumbersArraysAndOthers) {
  ExpectColour(Variant(0xFF0000), 1, 0, 0, 0, false);
  ExpectColour(Variant(int(0x80FF8000u)), 1, 128 / 255.0f, 0, 128 / 255.0f, false);
  ExpectColour(Parse("[0.5, 0.5, 0.5]"), 0.5f, 0.5f, 0.5f, 1, false);
  ExpectColour(Parse("[0.1, 0.2, 0.3, 0.4]"), 0.1f, 0.2f, 0.3f, 0.4f, false);
  ExpectColour(Parse("[0.1, 0.2, 0.3, 0.4, 0.5]"), 0.1f, 0.2f, 0.3f, 1, false);
  ExpectColour(Parse("[1]"), 1, 0, 0, 1, false);
  ExpectColour(Variant(), 0, 0, 0, 0, true);
  ExpectColour(Parse("{\"r\" = 1}"), 0, 0, 0, 0, true);
  ExpectColour(Parse("<0, 00>"), 0, 0, 0, 0, true);
}

TEST(Colour, NameTable) {
  Variant table;
  std::string error;
  ASSERT_TRUE(table.FromText(vek::kColourNameTable, &error)) << error;
  EXPECT_EQ(table.GetCount(), 147);
  EXPECT_EQ(table.Find("transparent"), nullptr);
  EXPECT_EQ(table["aliceblue"].AsInt(), 0xF0F8FF);
  EXPECT_EQ(table["yellowgreen"].AsInt(), 0x9ACD32);
  for (const auto& [name, value] : table.GetStringMap()) {
    for (const char c : name) EXPECT_TRUE(std::islower(static_cast<unsigned char>(c))) << name;
    EXPECT_EQ(value.GetType(), Variant::kInt) << name;
  }
  for (const char* grey : {"gray", "darkgray", "dimgray", "lightgray", "slategray", "darkslategray", "lightslategray"}) {
    std::string other = grey;
    other.replace(other.find("gray"), 4, "grey");
    EXPECT_TRUE(table[grey] == table[other]) << grey;
  }
}

TEST(Colour, ParseHexAndPacking) {
  struct Case {
    const char* text;
    bool ok;
    unsigned value;
  };
  const Case cases[] = {
      {"#abc", true, 0xFFAABBCC}, {"0X123456", true, 0xFF123456}, {"#0x80112233", true, 0x80112233},
      {"abc", true, 0xFFAABBCC},  {"#zzz", false, 0},             {"#1234567", false, 0},
      {"", false, 0},             {"#", false, 0},
  };
  for (const Case& c : cases) {
    Variant out;
    EXPECT_EQ(Colour::ParseHex(c.text, out), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(unsigned(out.AsInt()), c.value) << c.text; }
  }
  EXPECT_EQ(Colour(1, 0.5f, 0, 1).ToARGB(), 0xFFFF8000u);
  EXPECT_EQ(Colour(-1, 2, 0.2f, 0.001f).ToARGB(), 0x0000FF33u);
  Colour unset(1, 1, 1, 1);
  unset.mUnset = true;
  EXPECT_EQ(unset.ToARGB(), 0xFFFFFFFFu);
}

TEST(QueryString, Read) {
  Variant query;
  query.FromQueryString(vek::MBString("a=1&b=x=y&c&=z"), false);
  ASSERT_EQ(query.GetType(), Variant::kStringMap);
  EXPECT_EQ(query.GetCount(), 3);
  EXPECT_EQ(query["a"].AsString(), "1");
  EXPECT_EQ(query["b"].AsString(), "x=y");
  EXPECT_EQ(query["c"].GetType(), Variant::kString);
  EXPECT_EQ(query["c"].AsString(), "");

  query.FromQueryString(vek::MBString("k%20y=a%2Bb%C3%A9&k%20y=last"), true);
  EXPECT_EQ(query.GetCount(), 1);
  EXPECT_EQ(query["k y"].AsString(), "last");
  query.FromQueryString(vek::MBString("v=a%2Bb%C3%A9"), true);
  EXPECT_EQ(query["v"].AsString(), "a+b\xC3\xA9");
  query.FromQueryString(vek::MBString("v=a%2Bb"), false);
  EXPECT_EQ(query["v"].AsString(), "a%2Bb");

  query.FromQueryString(vek::MBString(""), true);
  EXPECT_EQ(query.GetType(), Variant::kUndefined);
}

TEST(QueryString, Write) {
  Variant map;
  map["a"] = "1";
  map["c"] = "";
  EXPECT_EQ(map.ToQueryString(false).GetUTF8(), "a=1&c");

  Variant typed;
  typed["i"] = 5;
  typed["d"] = 0.5;
  typed["b"] = true;
  typed["m"]["x"] = 1;
  typed["u"] = Variant();
  EXPECT_EQ(typed.ToQueryString(false).GetUTF8(), "b=true&d=0.5&i=5&m&u");

  Variant escaped;
  escaped["k y"] = "a b&c/d;e";
  escaped["plain"] = "A-z_0.9";
  EXPECT_EQ(escaped.ToQueryString(true).GetUTF8(), "k%20y=a%20b%26c%2fd%3be&plain=A-z_0.9");
  Variant all;
  all["x"] = ";/?:@=& \"<>#%{}|\\^~[]`";
  EXPECT_EQ(all.ToQueryString(true).GetUTF8(),
            "x=%3b%2f%3f%3a%40%3d%26%20%22%3c%3e%23%25%7b%7d%7c%5c%5e%7e%5b%5d%60");

  EXPECT_EQ(Variant(5).ToQueryString(true).GetUTF8(), "");
  Variant back;
  back.FromQueryString(escaped.ToQueryString(true), true);
  EXPECT_TRUE(back == escaped);
}

class Fragments : public ::testing::Test {
protected:
  Variant mDocument = Parse(R"({"fragments" = {
      "first" = {"which" = "first", "shared" = {"a" = 1}},
      "second" = {"which" = "second", "shared" = {"b" = 2}},
      "third" = {"which" = "third"},
      "levels" = [{"q" = 0, "frags" = ["first"]}, {"q" = 5, "frags" = ["second"]}, {"q" = 10, "frags" = ["third"]}],
      "both" = [{"q" = 0, "frags" = ["first", "second"]}],
      "noq" = [{"frags" = ["first"]}],
      "empty" = [],
      "self" = [{"q" = 0, "frags" = ["first", "self"]}],
      "ping" = [{"q" = 0, "frags" = ["pong"]}],
      "pong" = [{"q" = 0, "frags" = ["ping"]}],
      "diamond" = [{"q" = 0, "frags" = ["left", "right"]}],
      "left" = [{"q" = 0, "frags" = ["first"]}],
      "right" = [{"q" = 0, "frags" = ["first"]}],
      "missing" = [{"q" = 0, "frags" = ["nowhere"]}]
  }})");
};

TEST_F(Fragments, LevelChoosesTheEntry) {
  const struct {
    int level;
    const char* which;
  } cases[] = {{7, "second"}, {3, "first"}, {-1, "first"}, {20, "third"}, {5, "second"}, {10, "third"}};
  for (const auto& c : cases) {
    const Variant result = Variant::FromFragments(mDocument, "levels", c.level);
    EXPECT_EQ(result["which"].AsString(), c.which) << c.level;
  }
}

TEST_F(Fragments, MergesInOrder) {
  const Variant both = Variant::FromFragments(mDocument, "both", 0);
  EXPECT_EQ(both["which"].AsString(), "second");
  EXPECT_EQ(both["shared"]["a"].AsInt(), 1);
  EXPECT_EQ(both["shared"]["b"].AsInt(), 2);
  EXPECT_EQ(Variant::FromFragments(mDocument, "diamond", 0)["which"].AsString(), "first");
  const Variant empty = Variant::FromFragments(mDocument, "empty", 0);
  EXPECT_EQ(empty.GetType(), Variant::kStringMap);
  EXPECT_EQ(empty.GetCount(), 0);
}

TEST_F(Fragments, Failures) {
  for (const char* name : {"noq", "self", "ping", "missing", "nowhere"}) {
    EXPECT_EQ(Variant::FromFragments(mDocument, name, 0).GetType(), Variant::kUndefined) << name;
  }
  Variant out(Variant::kStringMap);
  EXPECT_FALSE(mDocument["fragments"].CollectFragment("self", 0, out));
  const Variant none = Variant::FromFragments(Parse("{\"other\" = 1}"), "first", 0);
  EXPECT_EQ(none.GetType(), Variant::kBool);
  EXPECT_FALSE(none.AsBool(true));
}

}  // namespace
