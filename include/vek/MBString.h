// The one string type of the base library. The content is UTF-16 (char16_t): lengths and positions
// count UTF-16 code units. The UTF-8 form and the narrow code-page form are produced on request into
// members of the object, so even a const string is written to when a form is asked for: a string is
// never shared between threads without its owner's lock. All narrow input is read as UTF-8.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/wintypes/HResult.h"

#include <cstdarg>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace vek {

// What a failed BSTR allocation raises: an out-of-memory error carrying E_OUTOFMEMORY.
class BstrAllocationError : public std::bad_alloc {
public:
  const char* what() const noexcept override { return "out of memory"; }
  platform::com::HRESULT GetResult() const { return platform::com::E_OUTOFMEMORY; }
};

class MBString {
public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  MBString();
  MBString(const MBString& inOther);
  MBString(MBString&& inOther) noexcept;
  MBString(const std::string& inUtf8);
  MBString(const std::u16string& inWide);
  MBString(std::u16string&& inWide) noexcept;
  MBString(char inByte);
  MBString(char16_t inUnit);
  // Text, character count, byte count. A non-zero character count is turned into a byte count by
  // walking that many UTF-8 characters (stopping at a zero byte); otherwise the byte count is used,
  // 0 meaning up to the zero byte. A null text gives the empty string.
  MBString(const char* inText, size_t inChars = 0, size_t inBytes = 0);
  // Text and length in code units, 0 meaning up to the terminating zero; null gives the empty string.
  MBString(const char16_t* inText, size_t inLength = 0);
  ~MBString();

  MBString& operator=(const MBString& inOther);
  MBString& operator=(MBString&& inOther) noexcept;

  // Access and conversion.
  size_t GetLength() const { return mWide.size(); }
  bool IsEmpty() const { return mWide.empty(); }
  char16_t operator[](size_t inIndex) const { return mWide[inIndex]; }
  const std::u16string& GetWide() const { return mWide; }
  const char16_t* c_str() const { return mWide.c_str(); }
  // The narrow forms stay valid until the string changes or is destroyed; copy them to keep them.
  const std::string& GetUTF8() const;
  const std::string& GetANSI() const;
  std::string ToUTF8() const;
  // Replaces the content by UTF-8 text; a byte count of 0 means up to the zero byte.
  void AssignUTF8(const char* inText, size_t inBytes = 0);
  // A new BSTR holding the text up to its first zero unit; the caller frees it with SysFreeString.
  // Throws BstrAllocationError when memory runs out.
  platform::com::BSTR AllocSysString() const;

  // The text in the user-interface language (the English text when there is no translation). The
  // reference stays valid until the process ends.
  const MBString& Translate() const;
  // The same with its translation variables expanded (TransLoader::ExpandVariables).
  const MBString& TranslateWithVariables() const;
  // A 32-bit integer by wide strtol rules; "0x"/"0X" at the start reads base 16. False only when
  // nothing at all was read.
  bool ToInt(int& outValue) const;

  // Changing the content. Positions past the length throw std::out_of_range("invalid string
  // position"); growth past the largest size throws std::length_error("string too long").
  void Clear();
  MBString& operator+=(const MBString& inOther);
  MBString& operator+=(char16_t inUnit);
  MBString& Insert(size_t inPosition, const MBString& inOther, size_t inFirst = 0, size_t inCount = npos);
  MBString& Insert(size_t inPosition, size_t inCount, char16_t inUnit);
  MBString& Erase(size_t inPosition, size_t inCount = npos);
  MBString& Replace(size_t inPosition, size_t inCount, size_t inRepeat, char16_t inUnit);
  // Replaces occurrences of a text, left to right; replacements are not searched again.
  MBString& Replace(const MBString& inFind, const MBString& inWith, bool inFirstOnly = false);
  MBString Mid(size_t inPosition, size_t inCount = npos) const;
  void MakeLower();
  MBString ToLower() const;
  // Removes code units 0 to 27 and 32 from the chosen ends.
  void Trim(bool inAtStart = true, bool inAtEnd = true);
  // "%xy" escapes become bytes, then the bytes are read as UTF-8.
  void UrlDecode();
  // The escaped UTF-8 form: bytes outside 0x20..0x7E, the characters " *#%<>" and those of inExtra
  // become "%" and two lower-case hexadecimal digits.
  MBString UrlEscape(const MBString& inExtra = MBString()) const;

  // printf formatting. A narrow format and its string arguments are UTF-8 (glibc rules). A wide
  // format follows the wide rules of the platform the system was written for: "%s" and "%ls" take
  // a const char16_t*, "%hs" and "%S" a UTF-8 const char*, "%c" a UTF-16 unit; "%n" is refused.
  // When nothing is produced or the format cannot be rendered, Format leaves the string empty and
  // AppendFormat leaves it unchanged.
  MBString& Format(const char* inFormat, ...) __attribute__((format(printf, 2, 3)));
  MBString& Format(const char16_t* inFormat, ...);
  MBString& AppendFormat(const char* inFormat, ...) __attribute__((format(printf, 2, 3)));
  MBString& AppendFormat(const char16_t* inFormat, ...);
  MBString& FormatV(const char* inFormat, va_list inArgs);
  MBString& FormatV(const char16_t* inFormat, va_list inArgs);

  // Comparing and searching.
  // -1, 0 or 1; code units compared as unsigned numbers, a prefix is the smaller.
  int Compare(const MBString& inOther, bool inIgnoreCase = false) const;
  bool IsEqual(const MBString& inOther, bool inIgnoreCase = false) const;
  bool operator==(const MBString& inOther) const { return mWide == inOther.mWide; }
  bool operator!=(const char* inUtf8) const;
  bool operator<(const MBString& inOther) const { return Compare(inOther) < 0; }
  bool Contains(const MBString& inOther, bool inIgnoreCase = false) const;
  // Position of the first occurrence of the first inCount units of inOther at or after inFrom, or -1.
  int Find(const MBString& inOther, size_t inFrom = 0, size_t inCount = npos) const;
  // Position of the last occurrence starting at or before inFrom, or -1.
  int ReverseFind(const MBString& inOther, size_t inFrom = npos) const;
  // "*" matches any run of units, "?" exactly one.
  bool WildcardMatch(const MBString& inPattern, bool inIgnoreCase = false) const;
  // How well this name matches a wanted one; higher is better, 0 is no match.
  int MatchScore(const MBString& inWanted) const;
  // Pieces between any of the delimiter units; the rest after the last delimiter is always a piece.
  std::vector<MBString> Split(const MBString& inDelimiters) const;
  // Appends the pieces to outPieces and returns how many were added; a trailing delimiter adds none.
  int Split(std::vector<MBString>& outPieces, const MBString& inDelimiters) const;

  // Regular expressions (PCRE, UTF-8 mode). An invalid pattern gives false with the captures emptied.
  bool RegexFullMatch(const MBString& inPattern, bool inIgnoreCase = false) const;
  bool RegexMatch(const MBString& inPattern, std::vector<MBString>& outCaptures, bool inIgnoreCase = false,
                  bool inAnchored = false) const;

private:
  void Changed() {
    mUTF8Valid = false;
    mANSIValid = false;
  }

  std::u16string mWide;
  mutable std::string mUTF8;
  mutable std::string mANSI;
  mutable bool mUTF8Valid = false;
  mutable bool mANSIValid = false;
};

MBString operator+(const MBString& inLeft, const MBString& inRight);
MBString operator+(const MBString& inLeft, const char16_t* inRight);
MBString operator+(const char16_t* inLeft, const MBString& inRight);
MBString operator+(const MBString& inLeft, const char* inRight);
MBString operator+(const char* inLeft, const MBString& inRight);

}  // namespace vek
