#include "unit_webcam_service/service/StatusCard.h"

#include "unit_webcam_service/gfx/source/FlipXImageSource.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/RenderLayerList.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/output/filters/PremultiplyAlphaImpl.h"
#include "unit_webcam_service/render/GUIRenderer.h"
#include "unit_webcam_service/render/Gfx3D.h"
#include "unit_webcam_service/render/GfxFont.h"

#include "vek/Colour.h"
#include "vek/Rect.h"
#include "vek/Variant.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace lumora {

namespace {

constexpr const char* kCardFace = "Segoe UI";
constexpr unsigned kCardStyle = FontStyle_Bold;

constexpr uint32_t kFrameColour = 0xFF808080;
constexpr uint32_t kCardColour = 0xFFFFFFFF;
constexpr uint32_t kRuleColour = 0xFFE8E8E8;
constexpr uint32_t kHeaderColour = 0xFFF8F8F8;
constexpr int kTextColour = 0x282828;

// Drawing flags of the logo: area filter, premultiplied source.
constexpr int kLogoDrawFlags = 0x214;
constexpr int kAlignCentre = 15;      // horizontal centre 3 + vertical centre 12
constexpr int kAlignLeftBottom = 9;   // left 1 + bottom 8

// Releases the fonts and deletes the device however the drawing ends, and gives the worker pool
// back when the card held it.
struct CardResources {
  GfxFont* mainFont = nullptr;
  GfxFont* codeFont = nullptr;
  CPU3D* device = nullptr;
  bool poolHeld = false;
  ~CardResources() {
    delete device;
    if (mainFont) mainFont->Release();
    if (codeFont) codeFont->Release();
    if (poolHeld) vek::WorkerPool::Release();
  }
};

// Loads the logo, folds its alpha in and draws it scaled into the header's logo rectangle; without
// a logo the header stays empty.
void DrawLogo(vek::gfx::Image& ioImage, int inHeaderHeight, int inFrame) {
  vek::gfx::Image logo;
  if (!vek::gfx::LoadImageFromSearchPath(vek::MBString(kStatusCardLogoName), logo) || !logo.IsValid()) return;
  vek::gfx::PremultiplyAlpha(logo, 0);
  const int width = int(ioImage.GetWidth()), height = int(ioImage.GetHeight());
  const int logoHeight = int(height * 0.17);
  const int logoWidth = int(double(logo.GetWidth()) / double(logo.GetHeight()) * logoHeight);
  const int x0 = int((width - logoWidth) * 0.5);
  const int y0 = int((inHeaderHeight - logoHeight) * 0.5 + inFrame);
  const vek::Rect source{0, 0, int(logo.GetWidth()), int(logo.GetHeight())};
  logo.DrawInto(source, ioImage, vek::Rect{x0, y0, x0 + logoWidth, y0 + logoHeight}, kLogoDrawFlags);
}

}  // namespace

GfxFont* FitFont(int inTargetHeight) {
  // The count-down creates and drops a font per size tried, which also pushes the fitted font's
  // glyphs out of the cache; the faces of a process never change, so it runs once per target.
  static std::mutex fittedLock;
  static std::map<int, int> fitted;
  int known = 0;
  {
    std::lock_guard<std::mutex> lock(fittedLock);
    const auto found = fitted.find(inTargetHeight);
    if (found != fitted.end()) known = found->second;
  }
  if (known > 0) {
    if (GfxFont* font = GfxFont::Get(vek::MBString(kCardFace), known, kCardStyle)) {
      if (font->GetLineHeight() <= inTargetHeight) return font;
      font->Release();
    }
  }

  int size = inTargetHeight;
  GfxFont* font = nullptr;
  for (;;) {
    if (font) font->Release();
    font = nullptr;
    // Below one point nothing can fit: tiny images end here instead of counting down for ever.
    if (size < 1) return nullptr;
    font = GfxFont::Get(vek::MBString(kCardFace), size, kCardStyle);
    --size;
    if (font) {
      if (font->GetLineHeight() <= inTargetHeight) {
        std::lock_guard<std::mutex> lock(fittedLock);
        fitted[inTargetHeight] = size + 1;
        return font;
      }
    } else if (size < 5) {
      return nullptr;
    }
  }
}

void RenderStatusCard(vek::gfx::Image& ioImage, const vek::MBString& inFirstLine, const vek::MBString& inSecondLine,
                      int inCode) {
  const int width = int(ioImage.GetWidth()), height = int(ioImage.GetHeight());
  if (!ioImage.IsValid()) return;

  // The processing thread and the control thread both draw cards; a font keeps its glyphs and its
  // device binding unlocked, so one card is drawn at a time.
  static std::mutex cardLock;
  std::lock_guard<std::mutex> drawing(cardLock);
  CardResources card;
  // A card is small work made of many small copies (one per glyph): with the pool held they all
  // run on this thread instead of waking every worker for each glyph.
  card.poolHeld = vek::WorkerPool::Acquire() > 0;
  card.mainFont = FitFont(int(height * 0.15));
  card.codeFont = FitFont(int(height * 0.08));
  if (!card.mainFont || !card.codeFont) return;
  card.device = CPU3D::Create(ioImage.GetFormat());
  if (!card.device) return;
  card.device->SetTarget(&ioImage);
  if (vek::gfx::GUIRenderer* overlay = card.device->GetGUIRenderer()) overlay->SetClip(vek::Rect{0, 0, width, height});

  // The grey frame, the white card, and the header band ending in a light grey rule.
  const int frame = std::max(1, int(height * 0.005));
  const int header = int(height * 0.18);
  card.device->FillRect(kFrameColour, vek::gfx::IntRect{0, 0, width, height}, true);
  card.device->FillRect(kCardColour, vek::gfx::IntRect{frame, frame, width - frame, height - frame}, true);
  card.device->FillRect(kRuleColour, vek::gfx::IntRect{frame, frame, width - frame, header + 2 * frame}, true);
  card.device->FillRect(kHeaderColour, vek::gfx::IntRect{frame, frame, width - frame, header + frame}, true);

  DrawLogo(ioImage, header, frame);

  const vek::Colour ink = vek::Colour::FromVariant(vek::Variant(kTextColour));
  std::vector<vek::MBString> lines{inFirstLine};
  if (!inSecondLine.IsEmpty()) lines.push_back(inSecondLine);
  card.mainFont->DrawText(card.device, lines, vek::gfx::IntRect{0, 0, width, height}, kAlignCentre, &ink);

  // The code line, then its mirror image as far from the right edge as the original is from the
  // left. A card too wide for its height has no room for it (the rectangle would be inverted).
  const int margin = std::max(0, int((width - height * 1.33) * 0.5));
  const vek::Rect code{int(width * 0.02 + margin), int(height * 0.85), int(width * 0.48), int(height * 0.98)};
  if (code.x1 <= code.x0 || code.y1 <= code.y0) return;
  vek::MBString codeText = vek::MBString("Code").Translate();
  codeText.AppendFormat(": %d", inCode);
  card.codeFont->DrawText(card.device, {codeText}, vek::gfx::IntRect{code.x0, code.y0, code.x1, code.y1},
                          kAlignLeftBottom, &ink);

  const vek::gfx::Image codeArea(ioImage, code);
  ioImage.Render(vek::gfx::MakeFlipXSource(vek::gfx::MakeImageSource(codeArea)), width - code.x1, code.y0,
                 vek::gfx::RenderMode_Copy, false);
}

}  // namespace lumora
