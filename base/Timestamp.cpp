#include "vek/Timestamp.h"

#include "vek/Duration.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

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

// ParseTimestamp, also giving the calendar time in seconds (mktime of the fields as read when
// outside the range).
std::tm ParseWithSeconds(const std::string& inText, time_t& outSeconds) {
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
  std::tm normalised{};
  if (ToCalendarTime(read, outSeconds) && localtime_r(&outSeconds, &normalised)) return normalised;
  std::tm copy = read;
  outSeconds = std::mktime(&copy);
  return read;
}

}  // namespace

std::string FormatTimestamp(const std::tm& inTime) {
  char text[96];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", inTime.tm_year + 1900, inTime.tm_mon + 1,
                inTime.tm_mday, inTime.tm_hour, inTime.tm_min, inTime.tm_sec);
  return text;
}

namespace {

// A name or number of the run-time library's formatting of the time, at most 18 characters.
void AppendLibraryField(std::u16string& ioText, const std::tm& inTime, const wchar_t* inCode) {
  wchar_t text[19];
  const size_t length = std::wcsftime(text, 19, inCode, &inTime);
  for (size_t i = 0; i < length; ++i) {
    const uint32_t c = uint32_t(text[i]);
    if (c < 0x10000) {
      ioText += char16_t(c);
    } else {
      ioText += char16_t(0xD800 + ((c - 0x10000) >> 10));
      ioText += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
}

void AppendAscii(std::u16string& ioText, const char* inText) {
  while (*inText) ioText += char16_t(*inText++);
}

void AppendDecimal(std::u16string& ioText, long long inValue, bool inTwoDigits) {
  char text[24];
  std::snprintf(text, sizeof text, inTwoDigits ? "%02lld" : "%lld", inValue);
  AppendAscii(ioText, text);
}

}  // namespace

MBString FormatTimestamp(const std::string& inTimestamp, const MBString& inPattern) {
  if (inTimestamp.size() != kLength) return MBString();
  const int year = Field(inTimestamp, 0, 4);
  const int month = Field(inTimestamp, 4, 2);
  const int day = Field(inTimestamp, 6, 2);
  const int hour = Field(inTimestamp, 8, 2);
  const int minute = Field(inTimestamp, 10, 2);
  const int second = Field(inTimestamp, 12, 2);
  const int hour12 = hour == 0 ? 12 : hour > 12 ? hour - 12 : hour;

  // The calendar time only when a letter needs it: it costs more than all the rest.
  bool haveCalendar = false;
  std::tm calendar{};
  time_t seconds = 0;
  auto calendarTime = [&]() -> const std::tm& {
    if (!haveCalendar) calendar = ParseWithSeconds(inTimestamp, seconds), haveCalendar = true;
    return calendar;
  };

  std::u16string out;
  out.reserve(inPattern.GetLength() * 4);
  for (const char16_t letter : inPattern.GetWide()) {
    switch (letter) {
      case u'Y': AppendDecimal(out, year, false); break;
      case u'y': AppendDecimal(out, year % 100, true); break;
      case u'm': AppendDecimal(out, month, true); break;
      case u'n': AppendDecimal(out, month, false); break;
      case u'd': AppendDecimal(out, day, true); break;
      case u'j': AppendDecimal(out, day, false); break;
      case u'H': AppendDecimal(out, hour, true); break;
      case u'G': AppendDecimal(out, hour, false); break;
      case u'h': AppendDecimal(out, hour12, true); break;
      case u'g': AppendDecimal(out, hour12, false); break;
      case u'i': AppendDecimal(out, minute, true); break;
      case u's': AppendDecimal(out, second, true); break;
      case u'A': AppendAscii(out, hour < 12 ? "AM" : "PM"); break;
      case u'a': AppendAscii(out, hour < 12 ? "am" : "pm"); break;
      case u'S': AppendAscii(out, day == 1 ? "st" : day == 2 ? "nd" : day == 3 ? "rd" : "th"); break;
      case u'l': AppendLibraryField(out, calendarTime(), L"%A"); break;
      case u'D': AppendLibraryField(out, calendarTime(), L"%a"); break;
      case u'w': AppendLibraryField(out, calendarTime(), L"%w"); break;
      case u'W': AppendLibraryField(out, calendarTime(), L"%W"); break;
      case u'z': AppendLibraryField(out, calendarTime(), L"%j"); break;
      case u'F': AppendLibraryField(out, calendarTime(), L"%B"); break;
      case u'M': AppendLibraryField(out, calendarTime(), L"%b"); break;
      case u'U':
        calendarTime();
        AppendDecimal(out, static_cast<uint32_t>(static_cast<long long>(seconds)), false);
        break;
      default: out += letter; break;
    }
  }
  return MBString(std::move(out));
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
  time_t seconds = 0;
  return ParseWithSeconds(inText, seconds);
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
