// A font of the renderer, obtained by face name, point size and style from the process-wide font
// cache. Callers hold uses (Get/AddRef, each matched by one Release), never the font itself.
#pragma once

#include "unit_webcam_service/render/IntRect.h"

#include "vek/Colour.h"
#include "vek/MBString.h"

#include <vector>

namespace lumora {

class Gfx3D;

// Style flags (a sum): 1 bold, 2 italic, 4 underline, 8 ink-extended glyphs drawn at explicit
// positions.
enum FontStyle : unsigned { FontStyle_Bold = 1, FontStyle_Italic = 2, FontStyle_Underline = 4, FontStyle_Ink = 8 };

// Alignment flags: bits 0-1 horizontal (0 keep, 1 left, 2 right, 3 centre), bits 2-3 vertical
// (0 keep, 4 top, 8 bottom, 12 centre).
class GfxFont {
public:
  // The cached font of the key with one more use, or a new font with one use; null when no font
  // can be created (no face at all).
  static GfxFont* Get(const vek::MBString& inFaceName, int inPointSize, unsigned inStyle);

  virtual void AddRef() {}
  virtual void Release() {}
  virtual int GetLineHeight() { return 0; }
  virtual int GetPointSize() { return 0; }
  virtual int GetTextWidth(const vek::MBString& inText) = 0;
  virtual void DrawText(Gfx3D* inDevice, const std::vector<vek::MBString>& inLines, const vek::gfx::IntRect& inRect,
                        int inAlign, const vek::Colour* inColour) = 0;
  virtual void DrawTextLines(Gfx3D* inDevice, const vek::MBString& inLine, int inX, int inY,
                             const vek::Colour* inColour) = 0;
  virtual void MeasureText(const std::vector<vek::MBString>& inLines, int* outWidth, int* outHeight, int inMaxWidth,
                           bool* outWrapped) = 0;
  virtual ~GfxFont() = default;
};

// Places a box of inWidth x inHeight inside inRect by the alignment flags.
void AlignRect(const vek::gfx::IntRect& inRect, int inWidth, int inHeight, vek::gfx::IntRect& outRect, int inAlign);

}  // namespace lumora
