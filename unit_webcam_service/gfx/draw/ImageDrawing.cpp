#include "unit_webcam_service/gfx/draw/ImageDrawing.h"

#include "unit_webcam_service/gfx/draw/ImageBlitter.h"
#include "unit_webcam_service/gfx/draw/ImageBlitterPairs.h"
#include "unit_webcam_service/gfx/image/PixelTypes.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"
#include "unit_webcam_service/gfx/rowops/PixelTraits.h"

#include "vek/PixelFormat.h"

#include <cstring>
#include <type_traits>

namespace vek::gfx {

namespace {

// Destinations copied row by row here: they have no unscaled member of their own.
template <class Dst>
inline constexpr bool kPlainCopyDestination =
    std::is_same_v<Dst, PixelUInt8> || std::is_same_v<Dst, PixelUInt16> || std::is_same_v<Dst, PixelFloat32> ||
    std::is_same_v<Dst, PixelDouble64> || std::is_same_v<Dst, PixelRGB565> || std::is_same_v<Dst, Pixel2D32f>;

template <class Dst>
void Dispatch(const BlitJob& inJob) {
  if constexpr (rowops::kHasAlpha<Dst>) {
    BlitInto<Dst, Dst>(inJob);
  } else {
    if (inJob.blend) BlitInto<PixelRGBA32f, Dst>(inJob);
    else BlitInto<Dst, Dst>(inJob);
  }
}

// The routine of the destination's format; false when the format has none.
bool DispatchByFormat(int32_t inFormat, const BlitJob& inJob) {
  switch (inFormat) {
    case PixelFormat_RGBA: Dispatch<PixelRGBA>(inJob); return true;
    case PixelFormat_RGB: Dispatch<PixelRGB>(inJob); return true;
    case PixelFormat_RGB565: Dispatch<PixelRGB565>(inJob); return true;
    case PixelFormat_UInt8: Dispatch<PixelUInt8>(inJob); return true;
    case PixelFormat_UInt16: Dispatch<PixelUInt16>(inJob); return true;
    case PixelFormat_BGRA: Dispatch<PixelBGRA>(inJob); return true;
    case PixelFormat_BGR: Dispatch<PixelBGR>(inJob); return true;
    case PixelFormat_Alpha8: Dispatch<PixelAlpha8>(inJob); return true;
    case PixelFormat_RGBA16: Dispatch<PixelRGBA16>(inJob); return true;
    case PixelFormat_RGB16: Dispatch<PixelRGB16>(inJob); return true;
    case PixelFormat_BGRA16: Dispatch<PixelBGRA16>(inJob); return true;
    case PixelFormat_BGR16: Dispatch<PixelBGR16>(inJob); return true;
    case PixelFormat_Float32: Dispatch<PixelFloat32>(inJob); return true;
    case PixelFormat_RGBA32f: Dispatch<PixelRGBA32f>(inJob); return true;
    case PixelFormat_RGB32f: Dispatch<PixelRGB32f>(inJob); return true;
    case PixelFormat_Double64: Dispatch<PixelDouble64>(inJob); return true;
    case PixelFormat_GreyAlpah32f: Dispatch<PixelGreyAlpah32f>(inJob); return true;
    case PixelFormat_2D32f: Dispatch<Pixel2D32f>(inJob); return true;
    case PixelFormat_GreyAlpah8: Dispatch<PixelGreyAlpah8>(inJob); return true;
    default: return false;
  }
}

// False when the source rows cannot be read as Work (nothing is drawn then).
template <class Work, class Dst>
bool DrawFrom(const Image& inSource, const Rect& inSourceRect, const BlitJob& inJob) {
  ImageBlitter<Work, Dst> blitter(inSource, inSourceRect);
  if (!blitter.CanReadSource()) return false;
  const auto view = ImageView<PixelBytes<int(sizeof(Dst))>>::Writable(*inJob.destination, inJob.destinationRect);
  const bool premultiplied = (inJob.flags & kDrawPremultiplied) != 0;
  if (view.GetPixels() == nullptr) return true;

  if (blitter.GetWidth() == view.GetWidth() && blitter.GetHeight() == view.GetHeight()) {
    constexpr bool kSameType = std::is_same_v<Work, Dst>;
    if constexpr (kSameType && kPlainCopyDestination<Dst>) {
      for (int32_t i = 0; i < blitter.GetHeight(); ++i)
        std::memcpy(view.GetRow(i), blitter.GetSourceRow(i), size_t(blitter.GetWidth()) * sizeof(Dst));
    } else if (std::is_same_v<Dst, PixelAlpha8> && premultiplied) {
      // Alpha8 has no premultiplied rule: with blending its rows stay as they are.
      for (int32_t i = 0; i < blitter.GetHeight(); ++i) {
        const uint8_t* row = blitter.GetSourceRow(i);
        if (!inJob.blend) std::memcpy(view.GetRow(i), row, size_t(blitter.GetWidth()) * sizeof(Dst));
      }
    } else if (premultiplied) {
      blitter.CopyIntoPremultiplied(view, inJob.blend);
    } else {
      blitter.CopyInto(view, inJob.blend);
    }
    return true;
  }
  blitter.ResampleInto(view, DrawFilterKind(inJob.flags), inJob.blend, premultiplied);
  return true;
}

}  // namespace

int DrawFilterKind(uint32_t inFlags) {
  const uint32_t f = inFlags & kDrawFilterMask;
  if (((f - 1) & ~3u) != 0 || f == 3) return 1;
  return int(f);
}

template <class Work, class Dst>
void BlitInto(const BlitJob& inJob) {
  const Image& source = *inJob.source;
  if (DrawFrom<Work, Dst>(source, inJob.sourceRect, inJob) || source.GetFormat() == Work::kCode) return;
  // Rows without a transform into Work cannot be handed on as Work pixels: the rectangle is
  // converted to Work first, and nothing is drawn when that fails.
  Image part(source, inJob.sourceRect);
  Image converted;
  if (!part.IsValid() || !part.ConvertInto(converted, Work::kCode, 1) || !converted.IsValid()) return;
  const Rect whole{0, 0, int32_t(converted.GetWidth()), int32_t(converted.GetHeight())};
  DrawFrom<Work, Dst>(converted, whole, inJob);
}

bool BlitImageRect(const Image& inSource, const Rect& inSourceRect, Image& ioDest, const Rect& inDestRect,
                   uint32_t inFlags) {
  // A rectangle without rows has nothing to sample either, so heights count like widths.
  if (inSourceRect.Width() < 1 || inDestRect.Width() < 1 || inSourceRect.Height() < 1 || inDestRect.Height() < 1)
    return false;

  BlitJob job;
  job.source = &inSource;
  job.sourceRect = inSourceRect;
  job.destination = &ioDest;
  job.destinationRect = inDestRect;
  job.flags = inFlags;
  const uint32_t alphaMode = inFlags & kDrawAlphaModeMask;
  if (PixelFormatHasAlpha(inSource.GetFormat()) && alphaMode != kDrawAlphaCopy) {
    job.blend = true;
    if (alphaMode == kDrawAlphaOverBlack) ioDest.FillRect(0.0f, 0.0f, 0.0f, 1.0f, &inDestRect);
    else if (alphaMode == kDrawAlphaOverChecker) ioDest.FillChecker(&inDestRect);
  }
  DispatchByFormat(ioDest.GetFormat(), job);
  return true;
}

bool BlitImage(const Image& inSource, Image& ioDest, uint32_t inFlags) {
  const Rect source{0, 0, int32_t(inSource.GetWidth()), int32_t(inSource.GetHeight())};
  const Rect dest{0, 0, int32_t(ioDest.GetWidth()), int32_t(ioDest.GetHeight())};
  return BlitImageRect(inSource, source, ioDest, dest, inFlags);
}

#define VEK_BLIT_INTO(Work, Dst) template void BlitInto<Work, Dst>(const BlitJob&);
VEK_FOR_EACH_BLIT_PAIR(VEK_BLIT_INTO)
#undef VEK_BLIT_INTO

}  // namespace vek::gfx
