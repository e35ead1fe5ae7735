// Line width, line breaking to a width, measuring, box alignment and aligned drawing of a list of
// lines, on top of the font's glyph lookup and one-line drawing.
#include "unit_webcam_service/render/Gfx3D.h"
#include "unit_webcam_service/render/MyFont.h"

#include "vek/ProfileScope.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>

namespace lumora {

namespace {

// Wide-character classes over the UTF-16 range, whatever the process locale.
locale_t CharacterLocale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

bool IsWordCharacter(char16_t inCharacter) {
  locale_t locale = CharacterLocale();
  if (!locale) return (inCharacter < 0x80) && std::iswalnum(wint_t(inCharacter));
  return iswalnum_l(wint_t(inCharacter), locale) != 0;
}

bool IsWhiteSpace(char16_t inCharacter) {
  locale_t locale = CharacterLocale();
  if (!locale) return (inCharacter < 0x80) && std::iswspace(wint_t(inCharacter));
  return iswspace_l(wint_t(inCharacter), locale) != 0;
}

}  // namespace

void AlignRect(const vek::gfx::IntRect& inRect, int inWidth, int inHeight, vek::gfx::IntRect& outRect, int inAlign) {
  switch (inAlign & 3) {
    case 0: outRect.left = inRect.left, outRect.right = inRect.right; break;
    case 1: outRect.left = inRect.left, outRect.right = inRect.left + inWidth; break;
    case 2: outRect.left = inRect.right - inWidth, outRect.right = inRect.right; break;
    default:
      outRect.left = inRect.left + (inRect.right - inRect.left) / 2 - inWidth / 2;
      outRect.right = outRect.left + inWidth;
      break;
  }
  switch (inAlign & 12) {
    case 0: outRect.top = inRect.top, outRect.bottom = inRect.bottom; break;
    case 4: outRect.top = inRect.top, outRect.bottom = inRect.top + inHeight; break;
    case 8: outRect.top = inRect.bottom - inHeight, outRect.bottom = inRect.bottom; break;
    default:
      outRect.top = inRect.top + (inRect.bottom - inRect.top) / 2 - inHeight / 2;
      outRect.bottom = outRect.top + inHeight;
      break;
  }
}

int MyFont::GetTextWidth(const vek::MBString& inText) {
  const size_t n = inText.GetLength();
  if (n == 0) return 0;
  const int variant = GetGlyphVariant();
  int width = 0;
  for (size_t i = 0; i + 1 < n; ++i) width += GetGlyph(int(inText[i]) | variant).advance;
  const GlyphInfo& last = GetGlyph(int(inText[n - 1]) | variant);
  return width + (last.x1 - last.x0);
}

int MyFont::SplitText(const std::vector<vek::MBString>& inLines, std::vector<vek::MBString>& outLines, int inMaxWidth,
                      bool* outWrapped) {
  vek::ProfileScope scope("SplitText");
  const int variant = GetGlyphVariant();
  int width = 0;
  bool wordBroken = false;
  for (const vek::MBString& line : inLines) {
    vek::MBString rest = line;
    while (!rest.IsEmpty()) {
      const size_t n = rest.GetLength();
      int pen = 0, extent = 0;
      size_t lastBreak = 0, overflow = n;
      for (size_t i = 0; i < n; ++i) {
        const GlyphInfo& glyph = GetGlyph(int(rest[i]) | variant);
        const int glyphExtent = pen + (glyph.x1 - glyph.x0);
        if (i > 0 && glyphExtent > inMaxWidth) {
          overflow = i;
          break;
        }
        if (!IsWordCharacter(rest[i])) lastBreak = i;
        extent = glyphExtent;
        pen += glyph.advance;
      }
      width = std::max(width, extent);
      if (overflow == n) {
        outLines.push_back(rest);
        break;
      }
      if (lastBreak < overflow / 3) {
        lastBreak = overflow - 1;
        wordBroken = true;
      }
      outLines.push_back(rest.Mid(0, lastBreak + 1));
      rest.Erase(0, lastBreak + 1);
      size_t spaces = 0;
      while (spaces < rest.GetLength() && IsWhiteSpace(rest[spaces])) ++spaces;
      if (spaces > 0) rest.Erase(0, spaces);
    }
  }
  if (outWrapped) *outWrapped = wordBroken;
  return width;
}

void MyFont::MeasureText(const std::vector<vek::MBString>& inLines, int* outWidth, int* outHeight, int inMaxWidth,
                         bool* outWrapped) {
  int width = 0, height = 0;
  if (inMaxWidth >= 1) {
    std::vector<vek::MBString> pieces;
    width = SplitText(inLines, pieces, inMaxWidth, outWrapped);
    height = mLineHeight * int(pieces.size());
  } else {
    for (const vek::MBString& line : inLines) width = std::max(width, GetTextWidth(line));
    height = mLineHeight * int(inLines.size());
  }
  if (outWidth) *outWidth = width;
  if (outHeight) *outHeight = height;
}

void MyFont::DrawText(Gfx3D* inDevice, const std::vector<vek::MBString>& inLines, const vek::gfx::IntRect& inRect,
                      int inAlign, const vek::Colour* inColour) {
  if (inRect.right - inRect.left < 1) return;
  SetGlyphVariant(inDevice ? ((inDevice->GetTextMode() & 2) << 29) : 0);
  std::vector<vek::MBString> pieces;
  const int textWidth = SplitText(inLines, pieces, inRect.right - inRect.left, nullptr);
  const int lineHeight = GetLineHeight();
  vek::gfx::IntRect block;
  AlignRect(inRect, textWidth, int(pieces.size()) * lineHeight, block, inAlign);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const vek::gfx::IntRect slot{block.left, block.top + int(i) * lineHeight, block.left + textWidth,
                                 block.top + int(i + 1) * lineHeight};
    vek::gfx::IntRect place;
    AlignRect(slot, GetTextWidth(pieces[i]), lineHeight, place, inAlign);
    DrawTextLines(inDevice, pieces[i], place.left, place.top, inColour);
  }
}

}  // namespace lumora
