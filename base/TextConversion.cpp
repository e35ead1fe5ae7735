#include "vek/TextConversion.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include <memory>
#include <wctype.h>

namespace vek {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

inline bool IsContinuation(uint8_t inByte) { return (inByte & 0xC0) == 0x80; }

inline uint64_t Load64(const void* inData) {
  uint64_t value;
  std::memcpy(&value, inData, sizeof value);
  return value;
}

}  // namespace

void Utf8ToUtf16(std::string_view inText, std::u16string& outText) {
  outText.clear();
  if (inText.empty()) return;
  // Never more UTF-16 units than bytes.
  outText.resize(inText.size());
  const auto* in = reinterpret_cast<const uint8_t*>(inText.data());
  const auto* const end = in + inText.size();
  char16_t* out = outText.data();

  while (in < end) {
    // Runs of ASCII are the common case: eight bytes at a time.
    while (end - in >= 8) {
      const uint64_t block = Load64(in);
      if (block & 0x8080808080808080ull) break;
      for (int i = 0; i < 8; ++i) out[i] = in[i];
      in += 8;
      out += 8;
    }
    if (in >= end) break;

    const uint8_t lead = *in;
    if (lead < 0x80) {
      *out++ = lead;
      ++in;
      continue;
    }
    const ptrdiff_t left = end - in;
    if (lead >= 0xC2 && lead <= 0xDF) {
      if (left >= 2 && IsContinuation(in[1])) {
        *out++ = char16_t(((lead & 0x1F) << 6) | (in[1] & 0x3F));
        in += 2;
      } else {
        *out++ = kReplacement;
        in += 1;
      }
      continue;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
      // The second byte's range excludes overlong forms (E0) and surrogates (ED).
      const uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
      const uint8_t high = lead == 0xED ? 0x9F : 0xBF;
      if (left >= 2 && in[1] >= low && in[1] <= high) {
        if (left >= 3 && IsContinuation(in[2])) {
          *out++ = char16_t(((lead & 0x0F) << 12) | ((in[1] & 0x3F) << 6) | (in[2] & 0x3F));
          in += 3;
        } else {
          *out++ = kReplacement;
          in += 2;
        }
      } else {
        *out++ = kReplacement;
        in += 1;
      }
      continue;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
      // The second byte's range excludes overlong forms (F0) and values above U+10FFFF (F4).
      const uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
      const uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
      if (left >= 2 && in[1] >= low && in[1] <= high) {
        if (left >= 3 && IsContinuation(in[2])) {
          if (left >= 4 && IsContinuation(in[3])) {
            const char32_t code = (char32_t(lead & 0x07) << 18) | (char32_t(in[1] & 0x3F) << 12) |
                                  (char32_t(in[2] & 0x3F) << 6) | char32_t(in[3] & 0x3F);
            *out++ = char16_t(0xD800 + ((code - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
            in += 4;
          } else {
            *out++ = kReplacement;
            in += 3;
          }
        } else {
          *out++ = kReplacement;
          in += 2;
        }
      } else {
        *out++ = kReplacement;
        in += 1;
      }
      continue;
    }
    // A stray continuation byte, C0, C1 or F5 to FF.
    *out++ = kReplacement;
    ++in;
  }
  outText.resize(size_t(out - outText.data()));
}

std::u16string Utf8ToUtf16(std::string_view inText) {
  std::u16string text;
  Utf8ToUtf16(inText, text);
  return text;
}

namespace {

// Shared by the UTF-8 and code-page forms: they differ only in what an unpaired surrogate becomes.
template <bool kAnsi>
void Utf16ToNarrow(std::u16string_view inText, std::string& outText) {
  outText.clear();
  if (inText.empty()) return;
  outText.resize(inText.size() * 3);
  const char16_t* in = inText.data();
  const char16_t* const end = in + inText.size();
  auto* out = reinterpret_cast<uint8_t*>(outText.data());

  while (in < end) {
    while (end - in >= 4) {
      uint64_t block;
      std::memcpy(&block, in, sizeof block);
      if (block & 0xFF80FF80FF80FF80ull) break;
      out[0] = uint8_t(in[0]);
      out[1] = uint8_t(in[1]);
      out[2] = uint8_t(in[2]);
      out[3] = uint8_t(in[3]);
      in += 4;
      out += 4;
    }
    if (in >= end) break;

    const char16_t unit = *in++;
    if (unit < 0x80) {
      *out++ = uint8_t(unit);
    } else if (unit < 0x800) {
      *out++ = uint8_t(0xC0 | (unit >> 6));
      *out++ = uint8_t(0x80 | (unit & 0x3F));
    } else if (unit < 0xD800 || unit > 0xDFFF) {
      *out++ = uint8_t(0xE0 | (unit >> 12));
      *out++ = uint8_t(0x80 | ((unit >> 6) & 0x3F));
      *out++ = uint8_t(0x80 | (unit & 0x3F));
    } else if (unit <= 0xDBFF && in < end && *in >= 0xDC00 && *in <= 0xDFFF) {
      const char32_t code = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(*in++) - 0xDC00);
      *out++ = uint8_t(0xF0 | (code >> 18));
      *out++ = uint8_t(0x80 | ((code >> 12) & 0x3F));
      *out++ = uint8_t(0x80 | ((code >> 6) & 0x3F));
      *out++ = uint8_t(0x80 | (code & 0x3F));
    } else if (kAnsi) {
      *out++ = '?';
    } else {
      *out++ = 0xEF;
      *out++ = 0xBF;
      *out++ = 0xBD;
    }
  }
  outText.resize(size_t(out - reinterpret_cast<uint8_t*>(outText.data())));
}

// Built once from the Unicode tables of the C.UTF-8 locale, so the mapping does not depend on the
// locale the process runs in.
class LowerCaseTable {
public:
  LowerCaseTable() {
    for (unsigned unit = 0; unit < 0x10000; ++unit) mTable[unit] = char16_t(unit);
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (!utf8) utf8 = newlocale(LC_CTYPE_MASK, "C.utf8", locale_t(0));
    for (unsigned unit = 0; unit < 0x10000; ++unit) {
      if (unit >= 0xD800 && unit <= 0xDFFF) continue;
      wint_t lower;
      if (utf8) {
        lower = towlower_l(wint_t(unit), utf8);
      } else {
        // Without the locale: ASCII and Latin-1 only.
        const bool upper = (unit >= 'A' && unit <= 'Z') || (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7);
        lower = upper ? unit + 32 : unit;
      }
      if (lower < 0x10000 && !(lower >= 0xD800 && lower <= 0xDFFF)) mTable[unit] = char16_t(lower);
    }
    if (utf8) freelocale(utf8);
  }
  char16_t operator[](char16_t inUnit) const { return mTable[inUnit]; }

private:
  std::array<char16_t, 0x10000> mTable;
};

const LowerCaseTable& GetLowerCaseTable() {
  static const auto* const table = new LowerCaseTable();
  return *table;
}

}  // namespace

void Utf16ToUtf8(std::u16string_view inText, std::string& outText) { Utf16ToNarrow<false>(inText, outText); }

std::string Utf16ToUtf8(std::u16string_view inText) {
  std::string text;
  Utf16ToNarrow<false>(inText, text);
  return text;
}

void Utf16ToAnsi(std::u16string_view inText, std::string& outText) { Utf16ToNarrow<true>(inText, outText); }

char16_t LowerCaseUnit(char16_t inUnit) {
  if (inUnit < 0x80) return (inUnit >= 'A' && inUnit <= 'Z') ? char16_t(inUnit + 32) : inUnit;
  return GetLowerCaseTable()[inUnit];
}

void LowerCaseInPlace(std::u16string& ioText) {
  const LowerCaseTable* table = nullptr;
  for (char16_t& unit : ioText) {
    if (unit < 0x80) {
      if (unit >= 'A' && unit <= 'Z') unit = char16_t(unit + 32);
    } else {
      if (!table) table = &GetLowerCaseTable();
      unit = (*table)[unit];
    }
  }
}

}  // namespace vek
