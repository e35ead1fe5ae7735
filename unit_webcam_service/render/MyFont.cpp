#include "unit_webcam_service/render/MyFont.h"

#include "unit_webcam_service/render/FontCache.h"
#include "unit_webcam_service/render/Gfx3D.h"

#include "vek/AutoLock.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace lumora {

namespace gdi = platform::gdi;

namespace {

std::atomic<int> gGlyphVariant{0};
// Guards each font's device link; constructed before any font exists and gone after the cache.
vek::CriticalSection gFontResourceLock;
std::atomic<int> gPixelsPerInch{0};

uint8_t gCoverage[256];
std::once_flag gCoverageOnce;

constexpr int kRowPairVariant = 1 << 30;

void FillCoverageTable() {
  const double offset = std::pow(255.0, 1.1) - 255.0;
  for (int i = 0; i < 256; ++i) {
    const double value = std::pow(double(i), 1.1) - offset;
    gCoverage[i] = uint8_t(value > 0.0 ? std::min(255, int(value)) : 0);
  }
}

const GlyphInfo kNoGlyph{};

}  // namespace

int GetGlyphVariant() { return gGlyphVariant.load(std::memory_order_relaxed); }
void SetGlyphVariant(int inVariant) { gGlyphVariant.store(inVariant, std::memory_order_relaxed); }

const uint8_t* GetCoverageTable() {
  std::call_once(gCoverageOnce, FillCoverageTable);
  return gCoverage;
}

MyFont::MyFont(const vek::MBString& inFaceName, int inPointSize, unsigned inStyle)
    : mGlyphBuckets(256), mStyle(inStyle) {
  mGlyphBitmap.EnsureSize(1, 1);
  GetCoverageTable();
  mDC = gdi::CreateCompatibleDC(nullptr);
  if (gPixelsPerInch.load() == 0) gPixelsPerInch.store(gdi::GetDeviceCaps(mDC, gdi::LOGPIXELSY));
  mPointSize = inPointSize;
  mValid = true;
  const int height = int(-(double(inPointSize * gPixelsPerInch.load()) / 72.0 + 0.5));
  mFont = gdi::CreateFontW(height, 0, 0, 0, (inStyle & FontStyle_Bold) ? gdi::FW_BOLD : gdi::FW_NORMAL,
                           (inStyle & FontStyle_Italic) ? 1 : 0, (inStyle & FontStyle_Underline) ? 1 : 0, 0,
                           gdi::DEFAULT_CHARSET, gdi::OUT_DEFAULT_PRECIS, gdi::CLIP_DEFAULT_PRECIS,
                           gdi::ANTIALIASED_QUALITY, gdi::VARIABLE_PITCH, inFaceName.c_str());
  if (!mFont) {
    mValid = false;
  } else {
    gdi::BITMAPINFO info;
    info.bmiHeader.biWidth = 10;
    info.bmiHeader.biHeight = -10;
    void* bits = nullptr;
    gdi::HBITMAP temporary = gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    gdi::SelectObject(mDC, temporary);
    gdi::SelectObject(mDC, mFont);
    gdi::SetTextColor(mDC, gdi::RGB(255, 255, 255));
    gdi::SetBkColor(mDC, 0);
    gdi::SetTextAlign(mDC, gdi::TA_LEFT);
    gdi::TEXTMETRICA metrics;
    gdi::GetTextMetricsA(mDC, &metrics);
    mLineHeight = metrics.tmHeight;
    mGlyphBitmap.EnsureSize(metrics.tmMaxCharWidth + metrics.tmOverhang + 2, metrics.tmHeight + 1);
    mDefaultCharacter = metrics.tmDefaultChar;
    gdi::SelectObject(mDC, mGlyphBitmap.mBitmap);
    if (temporary) gdi::DeleteObject(temporary);
  }
  mPages.emplace_back();
  mPages.back().mPageIndex = 0;
}

MyFont::~MyFont() {
  if (mFont) gdi::DeleteObject(mFont);
  if (mDC) gdi::DeleteDC(mDC);
  for (GlyphPage& page : mPages) {
    if (page.mTextureId > 0) {
      GiveBackPageTextureId(page.mTextureId);
      page.mTextureId = -1;
    }
  }
}

void MyFont::AddRef() { FontCache::Instance().AddRef(this); }

void MyFont::ReleaseUse() { FontCache::Instance().Release(this); }

void MyFont::ReleaseResource() {
  Gfx3D* device = nullptr;
  {
    vek::AutoLock lock(gFontResourceLock);
    device = mDevice;
  }
  if (device) {
    // On the owner thread this detaches and comes back here without a device.
    device->ReleaseResource(this);
    return;
  }
  delete this;
}

void MyFont::DetachFromDevice() {
  vek::AutoLock lock(gFontResourceLock);
  if (!mDevice) return;
  for (const GlyphPage& page : mPages)
    if (page.mTextureId > 0) mDevice->ReleaseTexture(page.mTextureId);
  mDevice = nullptr;
}

size_t MyFont::GetGlyphCount() const {
  size_t count = 0;
  for (const auto& bucket : mGlyphBuckets) count += bucket.size();
  return count;
}

bool MyFont::RenderGlyph(int inKey, vek::gfx::Image& outImage, int* outAdvance) {
  const char16_t character = char16_t(inKey & 0xFFFF);
  gdi::SIZE extent;
  if (!gdi::GetTextExtentPoint32W(mDC, &character, 1, &extent)) return false;
  if (mGlyphBitmap.mPixels)
    std::memset(mGlyphBitmap.mPixels, 0,
                size_t(mGlyphBitmap.mCapacityWidth) * size_t(std::max(0, mGlyphBitmap.mRequestedHeight)) * 4);
  gdi::ExtTextOutW(mDC, 0, 0, gdi::ETO_OPAQUE, nullptr, &character, 1, nullptr);
  if (outAdvance) *outAdvance = extent.cx;
  int w = extent.cx, h = extent.cy;
  const int pitch = mGlyphBitmap.mCapacityWidth * 4;
  const uint8_t* pixels = mGlyphBitmap.mPixels;
  if ((mStyle & FontStyle_Ink) && pixels) {
    while (w < mGlyphBitmap.mCapacityWidth) {
      bool ink = false;
      for (int j = 0; j < std::min(extent.cy, mGlyphBitmap.mCapacityHeight) && !ink; ++j)
        ink = pixels[size_t(j) * pitch + size_t(w) * 4 + 1] != 0;
      if (!ink) break;
      ++w;
    }
  }
  h = std::min(h, mGlyphBitmap.mCapacityHeight);
  w = std::min(w, mGlyphBitmap.mCapacityWidth);
  if (w < 1 || h < 1 || !pixels) {
    outImage = vek::gfx::Image();
    return true;
  }
  outImage = vek::gfx::Image(uint32_t(w), uint32_t(h), vek::gfx::PixelFormat_GreyAlpah8);
  const uint8_t* table = GetCoverageTable();
  const bool rowPairs = (inKey & kRowPairVariant) != 0;
  auto green = [&](int j, int k) { return pixels[size_t(j) * pitch + size_t(k) * 4 + 1]; };
  for (int j = 0; j < h; ++j) {
    uint8_t* row = outImage.GetWritableRow(j);
    if (!row) return false;
    for (int k = 0; k < w; ++k) {
      uint8_t alpha;
      if (!rowPairs) {
        alpha = table[green(j, k)];
      } else {
        const int a = j & ~1;
        const int b = a < h - 1 ? a + 1 : a;
        alpha = uint8_t((table[green(a, k)] + table[green(b, k)] + 1) >> 1);
      }
      row[2 * k] = 255;
      row[2 * k + 1] = alpha;
    }
  }
  return true;
}

const GlyphInfo& MyFont::GetGlyph(int inKey) {
  auto& bucket = mGlyphBuckets[size_t(inKey & 0xFF)];
  auto found = bucket.find(inKey);
  if (found != bucket.end()) return found->second;
  if (!mUnplaceable.count(inKey)) {
    vek::gfx::Image glyph;
    int advance = 0;
    if (RenderGlyph(inKey, glyph, &advance)) {
      GlyphInfo record;  // an empty glyph (a space of no ink) takes no page room
      bool placed = true;
      if (glyph.IsValid()) {
        GlyphInfo* info = mPages.back().Place(glyph);
        if (!info && !mPages.back().IsEmpty()) {
          mPages.emplace_back();
          mPages.back().mPageIndex = int(mPages.size() - 1);
          info = mPages.back().Place(glyph);
        }
        placed = info != nullptr;
        if (info) record = *info;
      }
      if (placed) {
        record.advance = advance;
        return bucket.emplace(inKey, record).first->second;
      }
    }
    // The face has no glyph for it, or the glyph fits no page: neither changes later.
    mUnplaceable.insert(inKey);
  }
  if (inKey == mDefaultCharacter) return kNoGlyph;
  return GetGlyph(mDefaultCharacter);
}

void MyFont::DrawTextLines(Gfx3D* inDevice, const vek::MBString& inLine, int inX, int inY,
                           const vek::Colour* inColour) {
  const int variant = inDevice ? ((inDevice->GetTextMode() & 2) << 29) : 0;
  SetGlyphVariant(variant);
  if (inDevice) {
    vek::AutoLock lock(gFontResourceLock);
    if (!mDevice && inDevice->RegisterResource(static_cast<RendererResource*>(this))) mDevice = inDevice;
  }
  std::vector<vek::gfx::IntRect> rects;
  std::vector<GlyphPosition> positions;
  int penX = inX;
  const size_t length = inLine.GetLength();
  size_t i = 0;
  while (i < length) {
    const int runX = penX;
    int textureId = 0, pageIndex = 0;
    bool haveTexture = false;
    rects.clear();
    positions.clear();
    while (i < length) {
      const GlyphInfo& glyph = GetGlyph(int(inLine[i]) | variant);
      if (!haveTexture) {
        haveTexture = true;
        textureId = glyph.textureId;
        pageIndex = glyph.pageIndex;
      } else if (glyph.textureId != textureId) {
        break;
      }
      if (glyph.x1 != glyph.x0) {
        rects.push_back(vek::gfx::IntRect{glyph.x0, glyph.y0, glyph.x1, glyph.y1});
        positions.push_back(GlyphPosition{penX, inY});
        penX += glyph.advance;
      }
      ++i;
    }
    if (rects.empty() || textureId < 1 || pageIndex < 0 || size_t(pageIndex) >= mPages.size()) continue;
    GlyphPage& page = mPages[size_t(pageIndex)];
    if (inDevice) {
      const int generation = inDevice->GetTextureGeneration();
      if (generation != page.mDeviceGeneration) {
        page.mDeviceGeneration = generation;
        page.mDirty = true;
      }
    } else {
      page.mDeviceGeneration = 0;
      page.mDirty = true;
    }
    if (page.mDirty) {
      if (!inDevice) continue;
      inDevice->UploadTexture(page.mTextureId, page.mImage);
      page.mDirty = false;
    }
    const int count = int(rects.size());
    if (mStyle & FontStyle_Ink)
      inDevice->DrawGlyphsAt(textureId, count, positions.data(), rects.data(), inColour);
    else
      inDevice->DrawGlyphRun(textureId, count, runX, inY, rects.data(), inColour);
  }
}

}  // namespace lumora
