#include "vek/WideFormat.h"

#include "vek/TextConversion.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace vek {

namespace {

enum class Length { kNone, kChar, kShort, kLong, kLongLong, kSize, kMax, kPtrDiff, kLongDouble, kWide };

void AppendPadded(std::u16string& ioOut, std::u16string_view inText, int inWidth, bool inLeft) {
  const size_t pad = inWidth > 0 && size_t(inWidth) > inText.size() ? size_t(inWidth) - inText.size() : 0;
  if (!inLeft) ioOut.append(pad, u' ');
  ioOut.append(inText);
  if (inLeft) ioOut.append(pad, u' ');
}

void AppendAscii(std::u16string& ioOut, const char* inText, size_t inLength) {
  for (size_t i = 0; i < inLength; ++i) ioOut += char16_t(static_cast<unsigned char>(inText[i]));
}

// Formats one numeric conversion with the C library and appends it.
template <typename T>
bool AppendNumber(std::u16string& ioOut, const std::string& inDirective, T inValue) {
  char small[64];
  const int needed = std::snprintf(small, sizeof small, inDirective.c_str(), inValue);
  if (needed < 0) return false;
  if (size_t(needed) < sizeof small) {
    AppendAscii(ioOut, small, size_t(needed));
    return true;
  }
  std::string big(size_t(needed) + 1, '\0');
  std::snprintf(big.data(), big.size(), inDirective.c_str(), inValue);
  AppendAscii(ioOut, big.data(), size_t(needed));
  return true;
}

}  // namespace

bool AppendFormatWide(std::u16string& outText, const char16_t* inFormat, va_list inArgs) {
  if (!inFormat) return false;
  std::u16string out;
  const char16_t* p = inFormat;
  while (*p) {
    if (*p != u'%') {
      const char16_t* run = p;
      while (*p && *p != u'%') ++p;
      out.append(run, size_t(p - run));
      continue;
    }
    ++p;
    if (*p == u'%') {
      out += u'%';
      ++p;
      continue;
    }
    // %[flags][width][.precision][length]conversion
    std::string directive = "%";
    bool left = false;
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
      if (*p == u'-') left = true;
      directive += char(*p++);
    }
    int width = -1;
    if (*p == u'*') {
      width = va_arg(inArgs, int);
      if (width < 0) {
        left = true;
        directive += '-';
        width = -width;
      }
      directive += std::to_string(width);
      ++p;
    } else if (*p >= u'0' && *p <= u'9') {
      width = 0;
      while (*p >= u'0' && *p <= u'9') {
        if (width > 100000000) return false;
        width = width * 10 + (*p - u'0');
        directive += char(*p++);
      }
    }
    int precision = -1;
    if (*p == u'.') {
      directive += '.';
      ++p;
      precision = 0;
      if (*p == u'*') {
        precision = va_arg(inArgs, int);
        ++p;
        if (precision < 0) {
          precision = -1;
          directive.pop_back();
        } else {
          directive += std::to_string(precision);
        }
      } else {
        while (*p >= u'0' && *p <= u'9') {
          if (precision > 100000000) return false;
          precision = precision * 10 + (*p - u'0');
          directive += char(*p++);
        }
      }
    }
    Length length = Length::kNone;
    switch (*p) {
      case u'h':
        ++p;
        if (*p == u'h') {
          ++p;
          length = Length::kChar;
        } else {
          length = Length::kShort;
        }
        break;
      case u'l':
        ++p;
        if (*p == u'l') {
          ++p;
          length = Length::kLongLong;
        } else {
          length = Length::kLong;
        }
        break;
      case u'w': ++p; length = Length::kWide; break;
      case u'z': ++p; length = Length::kSize; break;
      case u'j': ++p; length = Length::kMax; break;
      case u't': ++p; length = Length::kPtrDiff; break;
      case u'L': ++p; length = Length::kLongDouble; break;
      case u'I':
        if (p[1] == u'6' && p[2] == u'4') {
          p += 3;
          length = Length::kLongLong;
        } else if (p[1] == u'3' && p[2] == u'2') {
          p += 3;
        } else {
          ++p;
          length = Length::kSize;
        }
        break;
      default: break;
    }
    const char16_t conversion = *p;
    if (!conversion) return false;
    ++p;
    switch (conversion) {
      case u'd':
      case u'i':
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        const bool isSigned = conversion == u'd' || conversion == u'i';
        bool ok;
        switch (length) {
          case Length::kChar:
          case Length::kShort:
          case Length::kNone:
          case Length::kWide: {
            directive += char(conversion);
            const int value = va_arg(inArgs, int);
            if (length == Length::kChar)
              ok = isSigned ? AppendNumber(out, directive, int(static_cast<signed char>(value)))
                            : AppendNumber(out, directive, unsigned(static_cast<unsigned char>(value)));
            else if (length == Length::kShort)
              ok = isSigned ? AppendNumber(out, directive, int(static_cast<short>(value)))
                            : AppendNumber(out, directive, unsigned(static_cast<unsigned short>(value)));
            else
              ok = isSigned ? AppendNumber(out, directive, value) : AppendNumber(out, directive, unsigned(value));
            break;
          }
          case Length::kLong:
          case Length::kLongLong:
          case Length::kSize:
          case Length::kMax:
          case Length::kPtrDiff: {
            // Every one of these is 64 bits here; the "ll" form covers them all.
            directive += "ll";
            directive += char(conversion);
            const long long value = va_arg(inArgs, long long);
            ok = isSigned ? AppendNumber(out, directive, value)
                          : AppendNumber(out, directive, static_cast<unsigned long long>(value));
            break;
          }
          default: return false;
        }
        if (!ok) return false;
        break;
      }
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
      case u'a':
      case u'A': {
        if (length == Length::kLongDouble) {
          directive += 'L';
          directive += char(conversion);
          if (!AppendNumber(out, directive, va_arg(inArgs, long double))) return false;
        } else {
          directive += char(conversion);
          if (!AppendNumber(out, directive, va_arg(inArgs, double))) return false;
        }
        break;
      }
      case u'p': {
        directive += 'p';
        if (!AppendNumber(out, directive, va_arg(inArgs, void*))) return false;
        break;
      }
      case u'c':
      case u'C': {
        const int value = va_arg(inArgs, int);
        const bool narrow = conversion == u'C' ? length != Length::kLong && length != Length::kWide
                                               : length == Length::kShort;
        const char16_t unit = narrow ? char16_t(static_cast<unsigned char>(value)) : char16_t(value);
        AppendPadded(out, std::u16string_view(&unit, 1), width, left);
        break;
      }
      case u's':
      case u'S': {
        const bool narrow = conversion == u'S' ? length != Length::kLong && length != Length::kWide
                                               : length == Length::kShort;
        std::u16string text;
        if (narrow) {
          const char* value = va_arg(inArgs, const char*);
          if (!value) value = "(null)";
          size_t bytes = std::strlen(value);
          Utf8ToUtf16(std::string_view(value, bytes), text);
        } else {
          const char16_t* value = va_arg(inArgs, const char16_t*);
          if (!value) value = u"(null)";
          // The precision limits how far the text is read, so it need not be terminated.
          size_t units = 0;
          while ((precision < 0 || units < size_t(precision)) && value[units]) ++units;
          text.assign(value, units);
        }
        if (precision >= 0 && text.size() > size_t(precision)) text.resize(size_t(precision));
        AppendPadded(out, text, width, left);
        break;
      }
      default:
        // "%n" and anything unknown.
        return false;
    }
  }
  outText += out;
  return true;
}

}  // namespace vek
