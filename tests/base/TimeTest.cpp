#include "vek/Duration.h"
#include "vek/Timestamp.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

namespace vek {
namespace {

// Pins the time zone for one test.
class TimeZone {
public:
  explicit TimeZone(const char* inZone) {
    if (const char* old = std::getenv("TZ")) mOld = old, mHadOld = true;
    ::setenv("TZ", inZone, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (mHadOld) ::setenv("TZ", mOld.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

private:
  std::string mOld;
  bool mHadOld = false;
};

constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(DurationTest, ConvertsBetweenUnits) {
  EXPECT_DOUBLE_EQ(Duration(Duration::kMonths, 12).Get(Duration::kYears), 1.0);
  EXPECT_DOUBLE_EQ(Duration(Duration::kYears, 1).GetSeconds(), 31556925.19872);
  EXPECT_DOUBLE_EQ(Duration(Duration::kMonths, 1).GetSeconds(), 2629743.76656);
  EXPECT_DOUBLE_EQ(Duration::Convert(1, 256, 32), 0.0000001);
  EXPECT_DOUBLE_EQ(Duration::Convert(1, 64, 256), 10000);
  EXPECT_DOUBLE_EQ(Duration::Convert(1, 64, 512), 1000000);
  EXPECT_EQ(Duration::Convert(5, 3, 32), 0.0);  // there is no unit 3
  EXPECT_EQ(Duration::Convert(5, 3, 3), 5.0);
  EXPECT_EQ(Duration::Convert(5, 32, 1024), 0.0);

  Duration d(Duration::kHours, 2);
  EXPECT_DOUBLE_EQ(d.Get(Duration::kMinutes), 120);
  EXPECT_EQ(d.Get(3), 0.0);
  d.Set(6, 10);
  EXPECT_EQ(d.GetSeconds(), 0.0);

  Duration sum(30, 1, 1, 0, 0, 0);
  EXPECT_DOUBLE_EQ(sum.GetSeconds(), 3690);
  sum.Add(0, 0, 0, 1);
  EXPECT_DOUBLE_EQ(sum.GetSeconds(), 3690 + 86400);
  EXPECT_DOUBLE_EQ(Duration(0, 0, 0, 0, 0, 2).Get(Duration::kYears), 2);
}

TEST(DurationTest, SplitsIntoTheRequestedUnits) {
  double minutes = -1, seconds = -1, hours = -1, milliseconds = -1;
  Duration(Duration::kSeconds, 90).Split(&seconds, &minutes);
  EXPECT_EQ(minutes, 1);
  EXPECT_EQ(seconds, 30);

  Duration(Duration::kSeconds, 90).Split(nullptr, &minutes);
  EXPECT_EQ(minutes, 1.5);

  Duration(Duration::kSeconds, 3725.5).Split(&seconds, &minutes, &hours, nullptr, nullptr, nullptr, &milliseconds);
  EXPECT_EQ(hours, 1);
  EXPECT_EQ(minutes, 2);
  EXPECT_EQ(seconds, 5);
  EXPECT_DOUBLE_EQ(milliseconds, 500);

  Duration(Duration::kSeconds, 90.25).Split(nullptr, &minutes, nullptr, nullptr, nullptr, nullptr, &milliseconds);
  EXPECT_EQ(minutes, 1);
  EXPECT_DOUBLE_EQ(milliseconds, 30250);

  Duration(Duration::kSeconds, -90).Split(&seconds, &minutes);  // whole parts toward zero
  EXPECT_EQ(minutes, -1);
  EXPECT_EQ(seconds, -30);
}

TEST(TimestampTest, PadsAndValidates) {
  EXPECT_EQ(PaddedTimestamp("2024"), "20240000000000");
  EXPECT_TRUE(IsValidTimestamp(PaddedTimestamp("2024")));  // month and day 00 pass
  EXPECT_EQ(PaddedTimestamp("202412151030001234"), "20241215103000");
  std::string text = "20241215103000";
  PadTimestamp(text);
  EXPECT_EQ(text, "20241215103000");

  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"20241215103000", true},  {"20240231235959", true},   {"2024121510300", false}, {"202412151030000", false},
      {"2024121510300x", false}, {"20241315103000", false},  {"20241215243000", false}, {"20241215106000", false},
      {"20241215103060", false}, {"00001215103000", false},  {"20241232103000", false}, {"-0241215103000", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidTimestamp(c.text), c.valid) << c.text;
}

TEST(TimestampTest, ParsesThroughLocalTime) {
  TimeZone zone("UTC");
  EXPECT_EQ(FormatTimestamp(ParseTimestamp("20240132000000")), "20240201000000");
  EXPECT_EQ(FormatTimestamp(ParseTimestamp("20241215103000")), "20241215103000");
  // Dates before 1970 keep their fields as read; texts of another length read as all zero.
  const std::tm old = ParseTimestamp("19650132000000");
  EXPECT_EQ(old.tm_year, 65);
  EXPECT_EQ(old.tm_mon, 0);
  EXPECT_EQ(old.tm_mday, 32);
  const std::tm none = ParseTimestamp("2024");
  EXPECT_EQ(none.tm_year, 0);
  EXPECT_EQ(none.tm_mday, 0);
  EXPECT_EQ(none.tm_hour, 0);
  // A year up to 1900 and month 00 are not stored.
  EXPECT_EQ(ParseTimestamp("18000000000000").tm_year, 0);
}

TEST(TimestampTest, ReadsSummerTimeAsStandardTime) {
  TimeZone zone(kCentralEurope);
  EXPECT_EQ(FormatTimestamp(ParseTimestamp("20240701120000")), "20240701130000");
  EXPECT_EQ(FormatTimestamp(ParseTimestamp("20240115120000")), "20240115120000");
}

TEST(TimestampTest, ShiftsByUnits) {
  for (const char* tz : {"UTC", kCentralEurope}) {
    TimeZone zone(tz);
    const struct {
      const char* text;
      int unit;
      double amount;
      const char* result;
    } cases[] = {
        {"20241215103000", Duration::kMonths, 1, "20250115103000"},
        {"20240115103000", Duration::kMonths, -1, "20231215103000"},
        {"20240131000000", Duration::kMonths, 1, "20240231000000"},  // the day is kept
        {"20240115103000", Duration::kMonths, -13, "20221215103000"},
        {"20240115103000", Duration::kMonths, 25, "20260215103000"},
        {"20240115103000", Duration::kMonths, 1.9, "20240215103000"},
        {"20240229000000", Duration::kYears, 1, "20250229000000"},
        {"20240229000000", Duration::kYears, -1.5, "20220229000000"},
        {"20241231230000", Duration::kHours, 2, "20250101010000"},
        {"20241231230000", Duration::kMinutes, 90.9, "20250101003054"},  // 5454 whole seconds
        {"20240101000000", Duration::kSeconds, -1, "20231231235959"},
        {"20240101000000", Duration::kMilliseconds, 2999, "20240101000002"},
        {"20240101000000", Duration::kDays, 31, "20240201000000"},
    };
    for (const auto& c : cases) {
      std::string text = c.text;
      EXPECT_TRUE(AddToTimestamp(text, c.unit, c.amount)) << tz << " " << c.text;
      EXPECT_EQ(text, c.result) << tz << " " << c.text << " + " << c.amount;
    }
  }
  TimeZone zone("UTC");
  std::string text = "20250101010000";
  EXPECT_TRUE(SubtractFromTimestamp(text, Duration::kHours, 2));
  EXPECT_EQ(text, "20241231230000");
  // Outside the calendar-time range, time units fail and leave the text.
  for (const char* bad : {"2024", "19600101000000", "not a time"}) {
    text = bad;
    EXPECT_FALSE(AddToTimestamp(text, Duration::kHours, 1)) << bad;
    EXPECT_EQ(text, bad);
  }
  text = "20240101000000";
  EXPECT_TRUE(AddToTimestamp(text, Duration::kSeconds, 1e300));  // no broken-down time: kept
  EXPECT_EQ(text, "20240101000000");
}

TEST(TimestampTest, MakesTheCurrentTime) {
  EXPECT_EQ(MakeTimestamp(false, true), "");
  TimeZone zone("UTC");
  std::tm broken{};
  const std::time_t before = std::time(nullptr);
  const std::string now = MakeTimestamp(true, false);
  const std::time_t after = std::time(nullptr);
  ASSERT_TRUE(IsValidTimestamp(now));
  // Fourteen-digit texts sort like the times they stand for.
  EXPECT_LE(FormatTimestamp(*gmtime_r(&before, &broken)), now);
  EXPECT_GE(FormatTimestamp(*gmtime_r(&after, &broken)), now);
  EXPECT_EQ(MakeTimestamp(true, true).size(), 14u);
}

// Fields and names worked out by hand: 5 March 2024 is a Tuesday, day 65 of a year that began on a
// Monday (so in week 10), 19787 days after 1 January 1970; 9 January 2007 is a Tuesday, day 9, in
// week 02, 13522 days after it.
TEST(TimestampPatternTest, EveryLetter) {
  std::setlocale(LC_ALL, "C");
  TimeZone utc("UTC0");
  struct Case {
    const char* timestamp;
    const char16_t* pattern;
    const char* expected;
  };
  const Case cases[] = {
      {"20240305140709", u"Ymd-His", "20240305-140709"},
      {"20240305140709", u"Y|y|m|n|d|j|H|G|h|g|i|s|A|a|S", "2024|24|03|3|05|5|14|14|02|2|07|09|PM|pm|th"},
      {"20240305140709", u"l|D|w|W|z|F|M|U", "Tuesday|Tue|2|10|065|March|Mar|1709647629"},
      {"20070109003005", u"Y|y|m|n|d|j|H|G|h|g|i|s|A|a|S", "2007|07|01|1|09|9|00|0|12|12|30|05|AM|am|th"},
      {"20070109003005", u"l|D|w|W|z|F|M|U", "Tuesday|Tue|2|02|009|January|Jan|1168302605"},
      // Noon is 12 PM, one in the afternoon 01 PM.
      {"20240305120000", u"h g A", "12 12 PM"},
      {"20240305130000", u"h g a", "01 1 pm"},
      // Other characters, other letters and non-ASCII text are copied.
      {"20240305140709", u"[x] \u00e9 \\Y", "[x] \u00e9 \\2024"},
      {"20240305140709", u"", ""},
      // Only fourteen characters make a timestamp.
      {"2024030514070", u"Y", ""},
      {"202403051407090", u"Y", ""},
      {"", u"Y", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatTimestamp(c.timestamp, MBString(c.pattern)).ToUTF8(), c.expected) << c.timestamp;
}

TEST(TimestampPatternTest, OrdinalSuffixes) {
  const std::pair<const char*, const char*> days[] = {{"01", "st"}, {"02", "nd"}, {"03", "rd"}, {"04", "th"},
                                                      {"11", "th"}, {"12", "th"}, {"13", "th"}, {"21", "th"},
                                                      {"22", "th"}, {"23", "th"}, {"31", "th"}};
  for (const auto& [day, suffix] : days)
    EXPECT_EQ(FormatTimestamp(std::string("202401") + day + "000000", MBString("jS")).ToUTF8(),
              std::to_string(std::atoi(day)) + suffix);
}

TEST(TimestampPatternTest, SecondsCountInLocalStandardTime) {
  std::setlocale(LC_ALL, "C");
  TimeZone zone(kCentralEurope);
  // One hour ahead of UTC in winter.
  EXPECT_EQ(FormatTimestamp("20240305140709", MBString("U")).ToUTF8(), "1709644029");
}

}  // namespace
}  // namespace vek
