#include "unit_webcam_service/render/GlyphPage.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

namespace lumora {

namespace {

struct TextureIdPool {
  std::mutex lock;
  std::deque<int> free;
  int next = 1234;
};

TextureIdPool& GetPool() {
  static TextureIdPool pool;
  return pool;
}

}  // namespace

int TakePageTextureId() {
  TextureIdPool& pool = GetPool();
  std::lock_guard<std::mutex> guard(pool.lock);
  if (!pool.free.empty()) {
    const int id = pool.free.front();
    pool.free.pop_front();
    return id;
  }
  return pool.next++;
}

void GiveBackPageTextureId(int inId) {
  TextureIdPool& pool = GetPool();
  std::lock_guard<std::mutex> guard(pool.lock);
  pool.free.push_back(inId);
}

GlyphInfo* GlyphPage::Place(const vek::gfx::Image& inGlyph) {
  const int w = int(inGlyph.GetWidth()), h = int(inGlyph.GetHeight());
  if (!mImage.IsValid()) {
    const uint32_t side = h < 40 ? 512 : 1024;
    mImage = vek::gfx::Image(side, side, vek::gfx::PixelFormat_GreyAlpah8);
    if (!mImage.IsValid()) return nullptr;
    mCursorX = mShelfTop = mShelfHeight = 0;
    mTextureId = TakePageTextureId();
  }
  const int pageWidth = int(mImage.GetWidth()), pageHeight = int(mImage.GetHeight());
  if (w > pageWidth) return nullptr;
  if (mCursorX > 0 && mCursorX + w > pageWidth) {
    mCursorX = 0;
    mShelfTop += mShelfHeight;
    mShelfHeight = 0;
  }
  if (mShelfTop + h > pageHeight) return nullptr;
  mShelfHeight = std::max(mShelfHeight, h);
  mLastGlyph = GlyphInfo{mCursorX, mShelfTop, mCursorX + w, mShelfTop + h, mTextureId, mPageIndex, w};
  for (int j = 0; j < h; ++j) {
    const uint8_t* source = inGlyph.GetRow(j);
    uint8_t* target = mImage.GetWritableRow(mShelfTop + j);
    if (source && target) std::memcpy(target + 2 * mCursorX, source, size_t(2 * w));
  }
  mDirty = true;
  mCursorX += w;
  return &mLastGlyph;
}

}  // namespace lumora
