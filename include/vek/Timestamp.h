// Fourteen-digit timestamp texts YYYYMMDDhhmmss ("%04d%02d%02d%02d%02d%02d"), in local time unless
// made in UTC: written into registry values, recorded file headers and media information, and
// compared, padded, validated and shifted as text. Texts are UTF-8. Nothing here throws.
#pragma once

#include "vek/MBString.h"

#include <ctime>
#include <string>

namespace vek {

// The current time; the empty text when not enabled or when the time cannot be broken down.
std::string MakeTimestamp(bool inEnabled, bool inLocal = true);
std::string FormatTimestamp(const std::tm& inTime);

// The text of a pattern whose letters stand for fields of the timestamp (Y y m n d j H G h g i s A
// a S l D w W z F M U; names in the current locale); other characters are copied. Empty unless the
// timestamp has 14 characters; its digits are not checked.
MBString FormatTimestamp(const std::string& inTimestamp, const MBString& inPattern);

// Shorter texts get "0" characters up to 14; longer ones are cut to their first 14.
void PadTimestamp(std::string& ioText);
std::string PaddedTimestamp(const std::string& inText);

// Fourteen digits with year >= 1, month <= 12, day <= 31, hour <= 23, minute and second <= 59
// (month and day 00 pass; the day is not checked against its month).
bool IsValidTimestamp(const std::string& inText);

// The fields of a fourteen-character text normalised through local calendar time, read as
// standard time (so a summer time comes back one hour later); the fields as read when the date is
// outside the calendar-time range (before 1970 or after 3000), all zero for other lengths.
std::tm ParseTimestamp(const std::string& inText);

// Shifts the text by an amount of a unit of vek::Duration. Years and months change only those
// fields (31 January plus one month is "...0231..."); other units go through local calendar time
// in whole seconds and fail, leaving the text, when the text is outside its range.
bool AddToTimestamp(std::string& ioText, int inUnit, double inAmount);
bool SubtractFromTimestamp(std::string& ioText, int inUnit, double inAmount);

}  // namespace vek
