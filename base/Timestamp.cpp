#include "vek/Timestamp.h"

#include "vek/Duration.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vek {
namespace {

constexpr size_t kLength = 14;
// The calendar-time range of the runtime library the texts were written for: 1970 to the end of
// the year 3000.
constexpr long long kLatestTime = 32535215999LL;

bool IsDigit(char inChar) { return inChar >= '0' && inChar <= '9'; }

// The leading digits of a field, as atoi reads them.
int Field(const std::string& inText, size_t inStart, size_t inLength) {
  int value = 0;
  for (size_t i = inStart; i < inStart + inLength && IsDigit(inText[i]); ++i) value = value * 10 + (inText[i] - '0');
  return value;
}

// mktime within the range above; false outside it.
bool ToCalendarTime(std::tm inTime, time_t& outTime) {
  const time_t time = std::mktime(&inTime);
  if (time == static_cast<time_t>(-1) || time < 0 || static_cast<long long>(time) > kLatestTime) return false;
  outTime = time;
  return true;
}

}  // namespace

std::string FormatTimestamp(const std::tm& inTime) {
  char text[96];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", inTime.tm_year + 1900, inTime.tm_mon + 1,
                inTime.tm_mday, inTime.tm_hour, inTime.tm_min, inTime.tm_sec);
  return text;
}

std::string MakeTimestamp(bool inEnabled, bool inLocal) {
  if (!inEnabled) return {};
  const time_t now = std::time(nullptr);
  std::tm broken{};
  if (!(inLocal ? localtime_r(&now, &broken) : gmtime_r(&now, &broken))) return {};
  return FormatTimestamp(broken);
}

void PadTimestamp(std::string& ioText) {
  if (ioText.size() < kLength) ioText.append(kLength - ioText.size(), '0');
  else if (ioText.size() > kLength) ioText.resize(kLength);
}

std::string PaddedTimestamp(const std::string& inText) {
  std::string out = inText;
  PadTimestamp(out);
  return out;
}

bool IsValidTimestamp(const std::string& inText) {
  if (inText.size() != kLength) return false;
  for (char c : inText)
    if (!IsDigit(c)) return false;
  return Field(inText, 0, 4) >= 1 && Field(inText, 4, 2) <= 12 && Field(inText, 6, 2) <= 31 &&
         Field(inText, 8, 2) <= 23 && Field(inText, 10, 2) <= 59 && Field(inText, 12, 2) <= 59;
}

std::tm ParseTimestamp(const std::string& inText) {
  std::tm read{};
  if (inText.size() == kLength) {
    const int year = Field(inText, 0, 4);
    const int month = Field(inText, 4, 2);
    if (year > 1900) read.tm_year = year - 1900;
    if (month > 0) read.tm_mon = month - 1;
    read.tm_mday = Field(inText, 6, 2);
    read.tm_hour = Field(inText, 8, 2);
    read.tm_min = Field(inText, 10, 2);
    read.tm_sec = Field(inText, 12, 2);
  }
  read.tm_isdst = 0;  // standard time, whatever the season
  time_t time = 0;
  std::tm normalised{};
  if (ToCalendarTime(read, time) && localtime_r(&time, &normalised)) return normalised;
  return read;
}

bool AddToTimestamp(std::string& ioText, int inUnit, double inAmount) {
  std::tm time = ParseTimestamp(ioText);
  if (inUnit == Duration::kYears) {
    time.tm_year = static_cast<int>(std::trunc(time.tm_year + inAmount));
    ioText = FormatTimestamp(time);
    return true;
  }
  if (inUnit == Duration::kMonths) {
    const int month = static_cast<int>(std::trunc(time.tm_mon + inAmount));
    if (inAmount > 0 && month >= 12) {
      time.tm_year += month / 12;
      time.tm_mon = month % 12;
    } else if (month < 0) {
      time.tm_year -= (-month - 1) / 12 + 1;
      time.tm_mon = 11 - (-month - 1) % 12;
    } else {
      time.tm_mon = month;
    }
    ioText = FormatTimestamp(time);
    return true;
  }
  time_t calendar = 0;
  if (!ToCalendarTime(time, calendar)) return false;
  const double seconds = std::trunc(Duration::Convert(inAmount, inUnit, Duration::kSeconds));
  // A shift this large (or not a number) has no broken-down time: the text stays.
  if (!(std::fabs(seconds) < 1e15)) return true;
  const time_t shifted = calendar + static_cast<time_t>(seconds);
  std::tm broken{};
  if (localtime_r(&shifted, &broken)) ioText = FormatTimestamp(broken);
  return true;
}

bool SubtractFromTimestamp(std::string& ioText, int inUnit, double inAmount) {
  return AddToTimestamp(ioText, inUnit, -inAmount);
}

}  // namespace vek
