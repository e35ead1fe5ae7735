#pragma once

#include <cstdint>

namespace lumora {

// A glyph's rectangle on its page (right and bottom exclusive), the page's texture id and index,
// and the pen advance after the glyph.
struct GlyphInfo {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t textureId = 0;
  int32_t pageIndex = 0;
  int32_t advance = 0;
};

}  // namespace lumora
