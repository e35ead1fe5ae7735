// The GDI font: rasterises characters one at a time into a small 32-bit bitmap, turns their
// coverage into "GreyAlpah8" glyphs, packs them onto glyph pages and draws runs of them through a
// device as tinted texture rectangles. It is also a renderer resource of the first device it
// draws with.
#pragma once

#include "unit_webcam_service/render/GdiDib.h"
#include "unit_webcam_service/render/GfxFont.h"
#include "unit_webcam_service/render/GlyphInfo.h"
#include "unit_webcam_service/render/GlyphPage.h"
#include "unit_webcam_service/render/RendererResource.h"

#include "platform/gdi/Gdi.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace lumora {

// The two Release operations of a font (one use less; the resource release) share a name in the
// two bases; these forward each to its own operation.
class FontUses : public GfxFont {
public:
  void Release() final { ReleaseUse(); }
  virtual void ReleaseUse() = 0;
};

class FontResource : public virtual RendererResource {
public:
  void Release() final { ReleaseResource(); }
  virtual void ReleaseResource() = 0;
};

class MyFont : public FontUses, public FontResource {
public:
  MyFont(const vek::MBString& inFaceName, int inPointSize, unsigned inStyle);
  ~MyFont() override;

  // On a MyFont, Release is one use less; the resource release is ReleaseResource.
  using FontUses::Release;
  void AddRef() override;
  void ReleaseUse() override;
  int GetLineHeight() override { return mLineHeight; }
  int GetPointSize() override { return mPointSize; }
  int GetTextWidth(const vek::MBString& inText) override;
  void DrawText(Gfx3D* inDevice, const std::vector<vek::MBString>& inLines, const vek::gfx::IntRect& inRect,
                int inAlign, const vek::Colour* inColour) override;
  void DrawTextLines(Gfx3D* inDevice, const vek::MBString& inLine, int inX, int inY,
                     const vek::Colour* inColour) override;
  void MeasureText(const std::vector<vek::MBString>& inLines, int* outWidth, int* outHeight, int inMaxWidth,
                   bool* outWrapped) override;

  // The resource release: through the device's manager when registered, else delete.
  void ReleaseResource() override;
  void DetachFromDevice() override;

  int SplitText(const std::vector<vek::MBString>& inLines, std::vector<vek::MBString>& outLines, int inMaxWidth,
                bool* outWrapped);
  const GlyphInfo& GetGlyph(int inKey);
  bool RenderGlyph(int inKey, vek::gfx::Image& outImage, int* outAdvance);

  bool IsValid() const { return mValid; }
  int GetDefaultCharacter() const { return mDefaultCharacter; }
  const std::vector<GlyphPage>& GetPages() const { return mPages; }
  Gfx3D* GetDevice() const { return mDevice; }
  size_t GetGlyphCount() const;

private:
  std::vector<std::map<int32_t, GlyphInfo>> mGlyphBuckets;
  std::vector<GlyphPage> mPages;
  platform::gdi::HFONT mFont = nullptr;
  platform::gdi::HDC mDC = nullptr;
  GdiDib mGlyphBitmap;
  uint32_t mStyle = 0;
  bool mValid = false;
  int mLineHeight = 0;
  int mPointSize = 0;
  int mDefaultCharacter = 0;
  Gfx3D* mDevice = nullptr;
  // Keys whose glyph fits no page: answered with the default glyph from then on, so such a
  // character never adds pages.
  std::set<int32_t> mUnplaceable;
};

// The process-wide glyph variant: 0, or bit 30 for row-pair glyphs (text drawn for an output that
// interleaves rows). Set by each DrawText and DrawTextLines from its device.
int GetGlyphVariant();
void SetGlyphVariant(int inVariant);

// The coverage table: 256 entries, max(0, trunc(i^1.1 - (255^1.1 - 255))).
const uint8_t* GetCoverageTable();

}  // namespace lumora
