// One page of a font's glyph atlas: "GreyAlpah8", 512 x 512 (first glyph under 40 pixels high) or
// 1024 x 1024, filled shelf by shelf from the top left without gaps.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/render/GlyphInfo.h"

namespace lumora {

class GlyphPage {
public:
  // Packs the glyph onto the page (allocating the page and its texture id first); null when it
  // does not fit.
  GlyphInfo* Place(const vek::gfx::Image& inGlyph);
  bool IsAllocated() const { return mImage.IsValid(); }
  bool IsEmpty() const { return mCursorX == 0 && mShelfTop == 0; }

  vek::gfx::Image mImage;
  int mTextureId = -1;
  int mCursorX = 0;
  int mShelfTop = 0;
  int mShelfHeight = 0;
  GlyphInfo mLastGlyph;
  int mPageIndex = 0;
  bool mDirty = true;
  int mDeviceGeneration = 0;
};

// The process-wide pool of page texture ids: the oldest free id, else the next of a counter that
// starts at 1234.
int TakePageTextureId();
void GiveBackPageTextureId(int inId);

}  // namespace lumora
