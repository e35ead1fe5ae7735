#include "vek/MBString.h"

#include "vek/TextConversion.h"
#include "vek/WideFormat.h"

#include <pcrecpp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace vek {

namespace {

[[noreturn]] void ThrowPosition() { throw std::out_of_range("invalid string position"); }

void CheckPosition(size_t inPosition, size_t inLength) {
  if (inPosition > inLength) ThrowPosition();
}

void CheckGrowth(const std::u16string& inText, size_t inAdded) {
  if (inAdded > inText.max_size() - inText.size()) throw std::length_error("string too long");
}

// Bytes a UTF-8 lead byte stands for when a count of characters is turned into a count of bytes.
size_t LeadByteLength(unsigned char inByte) {
  if (inByte < 0xC0) return 1;
  if (inByte < 0xE0) return 2;
  if (inByte < 0xF0) return 3;
  if (inByte < 0xF8) return 4;
  if (inByte < 0xFC) return 5;
  if (inByte < 0xFE) return 6;
  return 1;
}

bool IsTrimmed(char16_t inUnit) { return inUnit <= 27 || inUnit == 32; }

bool IsSpace(char16_t inUnit) { return inUnit == u' ' || (inUnit >= 9 && inUnit <= 13); }

int DigitValue(char16_t inUnit) {
  if (inUnit >= u'0' && inUnit <= u'9') return inUnit - u'0';
  if (inUnit >= u'a' && inUnit <= u'z') return inUnit - u'a' + 10;
  if (inUnit >= u'A' && inUnit <= u'Z') return inUnit - u'A' + 10;
  return 99;
}

// strtol on a 32-bit long: white space, a sign, then digits; out-of-range values saturate.
// Returns whether any digit was read.
bool ParseLong(const char16_t* inText, int inBase, int& outValue) {
  const char16_t* p = inText;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  long long value = 0;
  bool any = false;
  for (; DigitValue(*p) < inBase; ++p) {
    any = true;
    if (value <= INT_MAX + 1LL) value = value * inBase + DigitValue(*p);
  }
  if (!any) {
    outValue = 0;
    return false;
  }
  if (negative) value = -value;
  outValue = int(std::clamp<long long>(value, INT_MIN, INT_MAX));
  return true;
}

bool WildcardMatchUnits(const char16_t* inText, const char16_t* inTextEnd, const char16_t* inPattern,
                        const char16_t* inPatternEnd) {
  while (inText != inTextEnd) {
    if (inPattern == inPatternEnd) return false;
    if (*inPattern == u'*') {
      if (inPattern + 1 == inPatternEnd) return true;
      for (const char16_t* start = inText; start != inTextEnd; ++start)
        if (WildcardMatchUnits(start, inTextEnd, inPattern + 1, inPatternEnd)) return true;
      return false;
    }
    if (*inPattern != u'?' && *inPattern != *inText) return false;
    ++inText;
    ++inPattern;
  }
  // The text is used up: only a single closing "*" may be left of the pattern.
  if (inPattern == inPatternEnd) return true;
  return inPatternEnd - inPattern == 1 && *inPattern == u'*';
}

pcrecpp::RE_Options RegexOptions(bool inIgnoreCase) {
  pcrecpp::RE_Options options;
  options.set_utf8(true);
  options.set_caseless(inIgnoreCase);
  return options;
}

}  // namespace

MBString::MBString() = default;

MBString::MBString(const MBString& inOther) : mWide(inOther.mWide) {}

MBString::MBString(MBString&& inOther) noexcept : mWide(std::move(inOther.mWide)) { inOther.Clear(); }

MBString::MBString(const std::string& inUtf8) { AssignUTF8(inUtf8.data(), inUtf8.size()); }

MBString::MBString(const std::u16string& inWide) : mWide(inWide) {}

MBString::MBString(std::u16string&& inWide) noexcept : mWide(std::move(inWide)) {}

MBString::MBString(char inByte) { AssignUTF8(&inByte, 1); }

MBString::MBString(char16_t inUnit) : mWide(1, inUnit) {}

MBString::MBString(const char* inText, size_t inChars, size_t inBytes) {
  if (!inText) return;
  if (inChars != 0) {
    size_t bytes = 0;
    for (size_t c = 0; c < inChars && inText[bytes] != 0; ++c) {
      const size_t length = LeadByteLength(static_cast<unsigned char>(inText[bytes]));
      size_t taken = 1;
      // A sequence cut short by the zero byte ends the walk there.
      while (taken < length && inText[bytes + taken] != 0) ++taken;
      bytes += taken;
      if (taken < length) break;
    }
    inBytes = bytes;
  } else if (inBytes == 0) {
    inBytes = std::strlen(inText);
  }
  if (inBytes) Utf8ToUtf16(std::string_view(inText, inBytes), mWide);
}

MBString::MBString(const char16_t* inText, size_t inLength) {
  if (!inText) return;
  if (inLength == 0) inLength = std::char_traits<char16_t>::length(inText);
  mWide.assign(inText, inLength);
}

MBString::~MBString() = default;

MBString& MBString::operator=(const MBString& inOther) {
  if (this == &inOther) return *this;
  if (inOther.mWide.empty()) {
    Clear();
    return *this;
  }
  mWide = inOther.mWide;
  Changed();
  return *this;
}

MBString& MBString::operator=(MBString&& inOther) noexcept {
  if (this == &inOther) return *this;
  mWide = std::move(inOther.mWide);
  Changed();
  inOther.Clear();
  return *this;
}

const std::string& MBString::GetUTF8() const {
  if (!mUTF8Valid) {
    Utf16ToUtf8(mWide, mUTF8);
    mUTF8Valid = true;
  }
  return mUTF8;
}

const std::string& MBString::GetANSI() const {
  if (!mANSIValid) {
    Utf16ToAnsi(mWide, mANSI);
    mANSIValid = true;
  }
  return mANSI;
}

std::string MBString::ToUTF8() const { return GetUTF8(); }

void MBString::AssignUTF8(const char* inText, size_t inBytes) {
  Changed();
  if (!inText) {
    mWide.clear();
    return;
  }
  if (inBytes == 0) inBytes = std::strlen(inText);
  Utf8ToUtf16(std::string_view(inText, inBytes), mWide);
}

platform::com::BSTR MBString::AllocSysString() const {
  using namespace platform::com;
  BSTR temporary = SysAllocString(mWide.c_str());
  if (!temporary) throw BstrAllocationError();
  BSTR result = SysAllocStringByteLen(reinterpret_cast<const char*>(temporary), SysStringByteLen(temporary));
  SysFreeString(temporary);
  if (!result) throw BstrAllocationError();
  return result;
}

bool MBString::ToInt(int& outValue) const {
  const char16_t* text = mWide.c_str();
  if (text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    // The "0" of the prefix was read, so this never fails.
    ParseLong(text + 2, 16, outValue);
    return true;
  }
  return ParseLong(text, 10, outValue);
}

void MBString::Clear() {
  mWide.clear();
  mUTF8.clear();
  mANSI.clear();
  Changed();
}

MBString& MBString::operator+=(const MBString& inOther) {
  CheckGrowth(mWide, inOther.mWide.size());
  mWide += inOther.mWide;
  Changed();
  return *this;
}

MBString& MBString::operator+=(char16_t inUnit) {
  CheckGrowth(mWide, 1);
  mWide += inUnit;
  Changed();
  return *this;
}

MBString& MBString::Insert(size_t inPosition, const MBString& inOther, size_t inFirst, size_t inCount) {
  CheckPosition(inPosition, mWide.size());
  CheckPosition(inFirst, inOther.mWide.size());
  const size_t count = std::min(inCount, inOther.mWide.size() - inFirst);
  CheckGrowth(mWide, count);
  // Copy first: the other string may be this one.
  const std::u16string inserted = inOther.mWide.substr(inFirst, count);
  mWide.insert(inPosition, inserted);
  Changed();
  return *this;
}

MBString& MBString::Insert(size_t inPosition, size_t inCount, char16_t inUnit) {
  CheckPosition(inPosition, mWide.size());
  CheckGrowth(mWide, inCount);
  mWide.insert(inPosition, inCount, inUnit);
  Changed();
  return *this;
}

MBString& MBString::Erase(size_t inPosition, size_t inCount) {
  CheckPosition(inPosition, mWide.size());
  mWide.erase(inPosition, std::min(inCount, mWide.size() - inPosition));
  Changed();
  return *this;
}

MBString& MBString::Replace(size_t inPosition, size_t inCount, size_t inRepeat, char16_t inUnit) {
  CheckPosition(inPosition, mWide.size());
  const size_t count = std::min(inCount, mWide.size() - inPosition);
  if (inRepeat > count) CheckGrowth(mWide, inRepeat - count);
  mWide.replace(inPosition, count, inRepeat, inUnit);
  Changed();
  return *this;
}

MBString& MBString::Replace(const MBString& inFind, const MBString& inWith, bool inFirstOnly) {
  if (inFind.mWide.empty()) return *this;
  std::u16string result;
  size_t from = 0;
  for (;;) {
    const size_t at = mWide.find(inFind.mWide, from);
    if (at == std::u16string::npos) break;
    result.append(mWide, from, at - from);
    result += inWith.mWide;
    from = at + inFind.mWide.size();
    if (inFirstOnly) break;
  }
  if (from == 0) return *this;
  result.append(mWide, from, std::u16string::npos);
  mWide = std::move(result);
  Changed();
  return *this;
}

MBString MBString::Mid(size_t inPosition, size_t inCount) const {
  CheckPosition(inPosition, mWide.size());
  return MBString(mWide.substr(inPosition, inCount));
}

void MBString::MakeLower() {
  LowerCaseInPlace(mWide);
  Changed();
}

MBString MBString::ToLower() const {
  std::u16string lower = mWide;
  LowerCaseInPlace(lower);
  return MBString(std::move(lower));
}

void MBString::Trim(bool inAtStart, bool inAtEnd) {
  size_t begin = 0, end = mWide.size();
  if (inAtEnd)
    while (end > 0 && IsTrimmed(mWide[end - 1])) --end;
  if (inAtStart)
    while (begin < end && IsTrimmed(mWide[begin])) ++begin;
  if (begin == 0 && end == mWide.size()) return;
  mWide = mWide.substr(begin, end - begin);
  Changed();
}

void MBString::UrlDecode() {
  std::string bytes;
  bytes.reserve(mWide.size());
  const size_t length = mWide.size();
  for (size_t i = 0; i < length; ++i) {
    const int unit = mWide[i] & 0xFF;
    if (unit == '%' && length - i > 2) {
      // No validation of the digits: escaped text is trusted to be ASCII hexadecimal.
      int digits[2];
      for (int d = 0; d < 2; ++d) {
        int c = mWide[i + 1 + d] & 0xFF;
        if (c >= 'a') c -= 32;
        digits[d] = c < 'A' ? c - 48 : c - 55;
      }
      bytes += char(static_cast<unsigned char>((16 * digits[0] + digits[1]) & 0xFF));
      i += 2;
    } else {
      bytes += char(unit);
    }
  }
  Changed();
  Utf8ToUtf16(bytes, mWide);
}

MBString MBString::UrlEscape(const MBString& inExtra) const {
  static constexpr char kHex[] = "0123456789abcdef";
  if (mWide.empty()) return MBString();
  const std::string& bytes = GetUTF8();
  std::string escaped;
  escaped.reserve(bytes.size() * 3);
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    const bool printable = value >= 0x20 && value <= 0x7E;
    if (printable && !std::strchr(" *#%<>", byte) && inExtra.mWide.find(char16_t(value)) == std::u16string::npos) {
      escaped += byte;
    } else {
      escaped += '%';
      escaped += kHex[value >> 4];
      escaped += kHex[value & 0x0F];
    }
  }
  MBString result;
  result.AssignUTF8(escaped.data(), escaped.size());
  return result;
}

MBString& MBString::Format(const char* inFormat, ...) {
  va_list args;
  va_start(args, inFormat);
  FormatV(inFormat, args);
  va_end(args);
  return *this;
}

MBString& MBString::Format(const char16_t* inFormat, ...) {
  va_list args;
  va_start(args, inFormat);
  FormatV(inFormat, args);
  va_end(args);
  return *this;
}

MBString& MBString::AppendFormat(const char* inFormat, ...) {
  MBString added;
  va_list args;
  va_start(args, inFormat);
  added.FormatV(inFormat, args);
  va_end(args);
  return *this += added;
}

MBString& MBString::AppendFormat(const char16_t* inFormat, ...) {
  MBString added;
  va_list args;
  va_start(args, inFormat);
  added.FormatV(inFormat, args);
  va_end(args);
  return *this += added;
}

MBString& MBString::FormatV(const char* inFormat, va_list inArgs) {
  Clear();
  if (!inFormat) return *this;
  va_list measure;
  va_copy(measure, inArgs);
  const int size = std::vsnprintf(nullptr, 0, inFormat, measure);
  va_end(measure);
  if (size <= 0) return *this;
  std::unique_ptr<char[]> buffer(new char[size_t(size) + 1]);
  std::vsnprintf(buffer.get(), size_t(size) + 1, inFormat, inArgs);
  AssignUTF8(buffer.get(), size_t(size));
  return *this;
}

MBString& MBString::FormatV(const char16_t* inFormat, va_list inArgs) {
  Clear();
  std::u16string text;
  if (AppendFormatWide(text, inFormat, inArgs)) mWide = std::move(text);
  return *this;
}

int MBString::Compare(const MBString& inOther, bool inIgnoreCase) const {
  if (inIgnoreCase) return ToLower().Compare(inOther.ToLower(), false);
  // char_traits<char16_t> compares as unsigned 16-bit numbers.
  const int order = mWide.compare(inOther.mWide);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool MBString::IsEqual(const MBString& inOther, bool inIgnoreCase) const {
  return Compare(inOther, inIgnoreCase) == 0;
}

bool MBString::operator!=(const char* inUtf8) const { return !IsEqual(MBString(inUtf8)); }

bool MBString::Contains(const MBString& inOther, bool inIgnoreCase) const {
  if (inIgnoreCase) return ToLower().mWide.find(inOther.ToLower().mWide) != std::u16string::npos;
  return mWide.find(inOther.mWide) != std::u16string::npos;
}

int MBString::Find(const MBString& inOther, size_t inFrom, size_t inCount) const {
  const size_t count = std::min(inCount, inOther.mWide.size());
  const size_t at = mWide.find(inOther.mWide.data(), inFrom, count);
  return at == std::u16string::npos ? -1 : int(at);
}

int MBString::ReverseFind(const MBString& inOther, size_t inFrom) const {
  if (inOther.mWide.empty()) return int(std::min(inFrom, mWide.size()));
  const size_t at = mWide.rfind(inOther.mWide, inFrom);
  return at == std::u16string::npos ? -1 : int(at);
}

bool MBString::WildcardMatch(const MBString& inPattern, bool inIgnoreCase) const {
  if (inIgnoreCase) return ToLower().WildcardMatch(inPattern.ToLower(), false);
  const std::u16string& pattern = inPattern.mWide;
  return WildcardMatchUnits(mWide.data(), mWide.data() + mWide.size(), pattern.data(),
                            pattern.data() + pattern.size());
}

int MBString::MatchScore(const MBString& inWanted) const {
  const size_t wanted = inWanted.mWide.size(), candidate = mWide.size();
  if (mWide == inWanted.mWide) return 1000000;
  if (candidate < wanted) return 0;
  const int difference = int(wanted) - int(candidate);
  if (mWide.compare(0, wanted, inWanted.mWide) == 0) return 1000000 + difference;
  const MBString lower = ToLower(), lowerWanted = inWanted.ToLower();
  if (lower.mWide.compare(0, wanted, lowerWanted.mWide) == 0) return 100000 + difference;
  const size_t at = lower.mWide.find(lowerWanted.mWide);
  return at == std::u16string::npos ? 0 : 10000 - int(at);
}

std::vector<MBString> MBString::Split(const MBString& inDelimiters) const {
  std::vector<MBString> pieces;
  size_t from = 0;
  if (!inDelimiters.mWide.empty()) {
    for (;;) {
      const size_t at = mWide.find_first_of(inDelimiters.mWide, from);
      if (at == std::u16string::npos) break;
      pieces.emplace_back(mWide.substr(from, at - from));
      from = at + 1;
    }
  }
  pieces.emplace_back(mWide.substr(from));
  return pieces;
}

int MBString::Split(std::vector<MBString>& outPieces, const MBString& inDelimiters) const {
  int added = 0;
  size_t from = 0;
  while (from < mWide.size()) {
    const size_t at = inDelimiters.mWide.empty() ? std::u16string::npos
                                                 : mWide.find_first_of(inDelimiters.mWide, from);
    if (at == std::u16string::npos) {
      outPieces.emplace_back(mWide.substr(from));
      ++added;
      break;
    }
    outPieces.emplace_back(mWide.substr(from, at - from));
    ++added;
    from = at + 1;
  }
  return added;
}

bool MBString::RegexFullMatch(const MBString& inPattern, bool inIgnoreCase) const {
  const pcrecpp::RE expression(inPattern.GetUTF8(), RegexOptions(inIgnoreCase));
  if (expression.NumberOfCapturingGroups() < 0) return false;
  return expression.FullMatch(GetUTF8());
}

bool MBString::RegexMatch(const MBString& inPattern, std::vector<MBString>& outCaptures, bool inIgnoreCase,
                          bool inAnchored) const {
  const pcrecpp::RE expression(inPattern.GetUTF8(), RegexOptions(inIgnoreCase));
  const int groups = expression.NumberOfCapturingGroups();
  if (groups < 0) {
    outCaptures.clear();
    return false;
  }
  const std::string& subject = GetUTF8();
  if (groups == 0) return inAnchored ? expression.FullMatch(subject) : expression.PartialMatch(subject);

  std::vector<std::string> texts(static_cast<size_t>(groups));
  std::vector<pcrecpp::Arg> args;
  std::vector<const pcrecpp::Arg*> argPointers;
  args.reserve(texts.size());
  for (std::string& text : texts) args.emplace_back(&text);
  for (const pcrecpp::Arg& arg : args) argPointers.push_back(&arg);
  int consumed = 0;
  const bool matched = expression.DoMatch(subject, inAnchored ? pcrecpp::RE::ANCHOR_BOTH : pcrecpp::RE::UNANCHORED,
                                          &consumed, argPointers.data(), groups);
  if (!matched) return false;
  outCaptures.resize(size_t(groups));
  for (size_t i = 0; i < texts.size(); ++i) outCaptures[i].AssignUTF8(texts[i].data(), texts[i].size());
  return true;
}

MBString operator+(const MBString& inLeft, const MBString& inRight) {
  MBString result(inLeft);
  result += inRight;
  return result;
}

MBString operator+(const MBString& inLeft, const char16_t* inRight) { return inLeft + MBString(inRight); }

MBString operator+(const char16_t* inLeft, const MBString& inRight) { return MBString(inLeft) + inRight; }

MBString operator+(const MBString& inLeft, const char* inRight) { return inLeft + MBString(inRight); }

MBString operator+(const char* inLeft, const MBString& inRight) { return MBString(inLeft) + inRight; }

}  // namespace vek
