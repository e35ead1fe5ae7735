#include "unit_webcam_service/gfx/draw/ScaledImageCache.h"

#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "unit_webcam_service/gfx/image/ImageData.h"

#include "vek/PixelFormat.h"

#include <algorithm>

namespace vek::gfx {

namespace {

// Frames a picture is kept without being drawn: the views of one frame and a short pause.
constexpr uint64_t kKeepFrames = 8;

// Only copy-on-write pixels are known not to change under a held reference.
bool CanKeep(const Image& inSource) {
  return inSource.IsValid() && inSource.GetPixels() != nullptr && inSource.GetData() != nullptr &&
         inSource.GetData()->GetKind() == ImageDataKind_Smart;
}

bool SamePicture(const Image& inA, const Image& inB) {
  const ImageDescriptor& a = inA.GetDescriptor();
  const ImageDescriptor& b = inB.GetDescriptor();
  return inA.GetPixels() == inB.GetPixels() && a.mWidth == b.mWidth && a.mHeight == b.mHeight &&
         a.mFormat == b.mFormat && a.mStride == b.mStride && a.mBottomUp == b.mBottomUp;
}

bool SameRect(const Rect& inA, const Rect& inB) {
  return inA.x0 == inB.x0 && inA.y0 == inB.y0 && inA.x1 == inB.x1 && inA.y1 == inB.y1;
}

}  // namespace

void ScaledImageCache::BeginFrame() {
  ++mFrame;
  std::erase_if(mEntries, [&](const Entry& inEntry) { return mFrame - inEntry.lastFrame > kKeepFrames; });
}

bool ScaledImageCache::DrawIntoClipped(const Image& inSource, const Rect& inSourceRect, Image& ioDest,
                                       const Rect& inDestRect, const Rect& inClip, int inFlags) {
  const uint32_t flags = uint32_t(inFlags);
  const int32_t format = ioDest.GetFormat();
  const bool shadow = (flags & kDrawShadow) != 0;
  // Compositing a resampled row equals compositing the fused combination only for these pairs; the
  // area filter's many middle rows are combined another way by the fused writer.
  const bool keepable = (format == PixelFormat_BGRA || format == PixelFormat_RGBA) && DrawFilterKind(flags) != 4 &&
                        CanKeep(inSource) && (!shadow || inSource.GetFormat() == PixelFormat_RGBA);
  if (!keepable) return inSource.DrawIntoClipped(inSourceRect, ioDest, inDestRect, inClip, inFlags);

  Rect source, dest;
  if (!ClipDrawRects(inSourceRect, inDestRect, inClip, source, dest)) return false;
  if (!FitDrawRects(int32_t(inSource.GetWidth()), int32_t(inSource.GetHeight()), int32_t(ioDest.GetWidth()),
                    int32_t(ioDest.GetHeight()), source, dest)) {
    return false;
  }
  if (source.Width() == dest.Width() && source.Height() == dest.Height())
    return inSource.DrawInto(source, ioDest, dest, inFlags);

  // The scaled picture depends on the filter and the shadow; how it is composited does not.
  const uint32_t scaleFlags = (flags & (kDrawFilterMask | kDrawShadow)) | kDrawAlphaCopy;
  auto found = std::find_if(mEntries.begin(), mEntries.end(), [&](const Entry& inEntry) {
    return inEntry.width == dest.Width() && inEntry.height == dest.Height() && inEntry.format == format &&
           inEntry.flags == scaleFlags && SameRect(inEntry.sourceRect, source) && SamePicture(inEntry.source, inSource);
  });
  if (found == mEntries.end()) {
    Entry entry;
    entry.source = inSource;
    entry.sourceRect = source;
    entry.width = dest.Width();
    entry.height = dest.Height();
    entry.format = format;
    entry.flags = scaleFlags;
    entry.scaled = Image(uint32_t(entry.width), uint32_t(entry.height), format);
    if (!entry.scaled.IsValid()) return inSource.DrawIntoClipped(inSourceRect, ioDest, inDestRect, inClip, inFlags);
    const Rect whole{0, 0, entry.width, entry.height};
    if (!inSource.DrawInto(source, entry.scaled, whole, int(scaleFlags)))
      return inSource.DrawIntoClipped(inSourceRect, ioDest, inDestRect, inClip, inFlags);
    ++mScaleCount;
    mEntries.push_back(std::move(entry));
    found = mEntries.end() - 1;
  }
  found->lastFrame = mFrame;

  // A source without alpha is copied by the direct draw; a shadow always has alpha.
  uint32_t drawFlags = flags & ~kDrawShadow;
  if (!shadow && !PixelFormatHasAlpha(inSource.GetFormat()))
    drawFlags = (drawFlags & ~kDrawAlphaModeMask) | kDrawAlphaCopy;
  const Rect whole{0, 0, found->width, found->height};
  return BlitImageRect(found->scaled, whole, ioDest, dest, drawFlags);
}

}  // namespace vek::gfx
