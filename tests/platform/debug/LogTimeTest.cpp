#include "platform/debug/LogTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace {

// The time reads as the local time of the moment it was taken: between a clock reading before and
// one after, in the shape "YYYY-MM-DD HH:MM:SS.mmm", followed by the separator asked for.
TEST(LogTime, IsTheLocalTimeOfTheMomentToTheMillisecond) {
  const time_t before = time(nullptr);
  const std::string text = platform::debug::LogLineTime();
  const time_t after = time(nullptr);
  ASSERT_EQ(text.size(), 24u) << text;
  EXPECT_EQ(text.back(), ' ');
  tm fields{};
  int milliseconds = -1;
  char rest = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d%c", &fields.tm_year, &fields.tm_mon, &fields.tm_mday,
                        &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &milliseconds, &rest),
            8)
      << text;
  EXPECT_GE(milliseconds, 0);
  EXPECT_LE(milliseconds, 999);
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  fields.tm_isdst = -1;
  const time_t read = mktime(&fields);
  EXPECT_GE(read, before) << text;
  EXPECT_LE(read, after) << text;

  EXPECT_EQ(platform::debug::LogLineTime("").size(), 23u);
  EXPECT_EQ(platform::debug::LogLineTime(": ").substr(23), ": ");
}

}  // namespace
