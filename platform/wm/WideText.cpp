#include "platform/wm/WideText.h"

namespace platform::wm {

namespace {

void AppendUtf8(std::string& ioText, char32_t inCode) {
  if (inCode < 0x80) {
    ioText += char(inCode);
  } else if (inCode < 0x800) {
    ioText += char(0xC0 | (inCode >> 6));
    ioText += char(0x80 | (inCode & 0x3F));
  } else if (inCode < 0x10000) {
    ioText += char(0xE0 | (inCode >> 12));
    ioText += char(0x80 | ((inCode >> 6) & 0x3F));
    ioText += char(0x80 | (inCode & 0x3F));
  } else {
    ioText += char(0xF0 | (inCode >> 18));
    ioText += char(0x80 | ((inCode >> 12) & 0x3F));
    ioText += char(0x80 | ((inCode >> 6) & 0x3F));
    ioText += char(0x80 | (inCode & 0x3F));
  }
}

void AppendUtf16(std::u16string& ioText, char32_t inCode) {
  if (inCode < 0x10000) {
    ioText += char16_t(inCode);
  } else {
    inCode -= 0x10000;
    ioText += char16_t(0xD800 + (inCode >> 10));
    ioText += char16_t(0xDC00 + (inCode & 0x3FF));
  }
}

}  // namespace

std::string ToUtf8(std::u16string_view inText) {
  std::string text;
  text.reserve(inText.size());
  for (size_t i = 0; i < inText.size(); ++i) {
    char32_t code = inText[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < inText.size() && inText[i + 1] >= 0xDC00 && inText[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (inText[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    AppendUtf8(text, code);
  }
  return text;
}

std::u16string ToUtf16(std::string_view inText) {
  std::u16string text;
  text.reserve(inText.size());
  size_t i = 0;
  while (i < inText.size()) {
    const unsigned char lead = static_cast<unsigned char>(inText[i]);
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    char32_t code = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    bool good = extra >= 0 && i + size_t(extra) < inText.size();
    for (int k = 1; good && k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(inText[i + size_t(k)]);
      if ((next & 0xC0) != 0x80) good = false;
      else code = (code << 6) | (next & 0x3F);
    }
    static const char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    if (good && (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))) good = false;
    if (!good) {
      AppendUtf16(text, 0xFFFD);
      ++i;
      continue;
    }
    AppendUtf16(text, code);
    i += size_t(extra) + 1;
  }
  return text;
}

}  // namespace platform::wm
