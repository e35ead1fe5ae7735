#include "unit_webcam_service/gfx/source/ImageFitting.h"

#include "unit_webcam_service/gfx/source/CropImageSource.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/PackedPixelClasses.h"
#include "unit_webcam_service/gfx/image/PoolJob.h"
#include "unit_webcam_service/gfx/source/RenderLayerList.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"

#include "vek/CpuFeatures.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <limits>

namespace vek::gfx {

namespace {

bool Is8BitFourChannel(int32_t inFormat) { return inFormat == PixelFormat_RGBA || inFormat == PixelFormat_BGRA; }

bool HasValidAlpha(const ImageDescriptor& inDescriptor) {
  return PixelFormatHasAlpha(inDescriptor.mFormat) && !inDescriptor.mAlphaInvalid;
}

// Width over height times the pixel aspect; an aspect that is not positive counts as square pixels
// (it would otherwise divide by zero below).
double DisplayAspect(const ImageDescriptor& inDescriptor) {
  const double pixelAspect = inDescriptor.mPixelAspect > 0.0 ? inDescriptor.mPixelAspect : 1.0;
  return double(inDescriptor.mWidth) / double(inDescriptor.mHeight) * pixelAspect;
}

// trunc(inValue + 0.5) held in an int (saturated: the margins and sizes it makes are then refused).
int RoundHalfUp(double inValue) {
  const double value = std::trunc(inValue + 0.5);
  if (!(value > double(std::numeric_limits<int>::min()))) return std::numeric_limits<int>::min();
  if (!(value < double(std::numeric_limits<int>::max()))) return std::numeric_limits<int>::max();
  return int(value);
}

// A fitted or resampled image keeps what its pixels mean: whether its alpha counts and which way
// its rows run.
void KeepFlags(Image& ioImage, const ImageDescriptor& inFrom) {
  ioImage.SetPixelAspect(1.0);
  ioImage.SetAlphaInvalid(inFrom.mAlphaInvalid != 0);
  ioImage.SetBottomUp(inFrom.mBottomUp != 0);
}

// Rewrites 8-bit pixels of class P (vekRGBA_T or vekRGB_T) into 4-byte pixels with alpha 255, the
// source centred horizontally and sitting on the bottom of the destination; the rest of the
// destination is cleared. Both are addressed in visual order. Workers claim a few rows at a time
// through the counter; a small picture is written on the calling thread.
template <class P>
class ThreadedComposeNoAlpha {
  static constexpr int kSourceBytes = int(sizeof(P));

public:
  ThreadedComposeNoAlpha(const Image& inSource, Image& ioDestination)
      : mSource(VisualOrder(ImageView<PixelBytes<kSourceBytes>>(inSource), inSource)),
        mDestination(VisualOrder(ImageView<vekBGRA>::Writable(ioDestination), ioDestination)),
        mDestinationWidth(mDestination.GetWidth()),
        mDestinationHeight(mDestination.GetHeight()),
        mSourceWidth(std::min(mSource.GetWidth(), mDestinationWidth)),
        mSourceHeight(std::min(mSource.GetHeight(), mDestinationHeight)) {}

  void Run() {
    if (mSource.GetPixels() && mDestination.GetPixels())
      RunJobOnPool(*this, &ThreadedComposeNoAlpha::ComposeRows, nullptr, int64_t(mDestinationWidth) * mDestinationHeight);
  }

  void ComposeRows(int) {
    const size_t rowBytes = size_t(mDestinationWidth) * 4;
    const int32_t top = mDestinationHeight - mSourceHeight;
    const int32_t left = (mDestinationWidth - mSourceWidth) / 2;
    const int32_t step = RowsPerClaim(mDestinationWidth);
    ForEachClaimedRow(mRow, mDestinationHeight, step, [&](int32_t y) {
      uint8_t* out = mDestination.GetRow(y);
      if (y < top) {
        std::memset(out, 0, rowBytes);
        return;
      }
      const uint8_t* in = mSource.GetRow(y - top);
      std::memset(out, 0, size_t(left) * 4);
      uint8_t* pixel = out + size_t(left) * 4;
      for (int32_t x = 0; x < mSourceWidth; ++x, in += kSourceBytes, pixel += 4) {
        pixel[0] = in[0];
        pixel[1] = in[1];
        pixel[2] = in[2];
        pixel[3] = 255;
      }
      std::memset(pixel, 0, size_t(mDestinationWidth - left - mSourceWidth) * 4);
    });
  }

private:
  template <class View>
  static View VisualOrder(const View& inView, const Image& inImage) {
    return inImage.GetDescriptor().mBottomUp ? inView.Flipped() : inView;
  }

  std::atomic<int32_t> mRow{0};
  ImageView<PixelBytes<kSourceBytes>> mSource;
  ImageView<vekBGRA> mDestination;
  int32_t mDestinationWidth, mDestinationHeight;
  int32_t mSourceWidth, mSourceHeight;
};

// One of the backdrop merges: the backdrop read in its own channel order (kSwap when it differs
// from the image's), the result written in the image's.
// Four pixels at a time, the same formula as the loop below: each channel's difference times
// alpha is taken whole (17 bits, from the low and high halves of the 16-bit products) and shifted
// right by 8 rounding toward minus infinity. Returns how many pixels were merged.
template <bool kSwap, bool kKeepAlpha>
VEK_SSSE3 uint32_t MergeRowSSSE3(const uint8_t* inImage, const uint8_t* inBackdrop, uint8_t* outRow,
                                 uint32_t inWidth) {
  const __m128i zero = _mm_setzero_si128();
  // The backdrop's red and blue exchanged when its order differs from the image's.
  const __m128i order = kSwap ? _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                              : _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // Each pixel's alpha in its four 16-bit lanes.
  const __m128i alphaLow = _mm_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
  const __m128i alphaHigh = _mm_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
  const __m128i alphaByte = _mm_set1_epi32(int32_t(0xFF000000u));
  const __m128i blendedAlpha = kKeepAlpha ? zero : alphaByte;
  const auto blend = [](__m128i inImageLanes, __m128i inBackdropLanes, __m128i inAlpha) {
    const __m128i difference = _mm_sub_epi16(inImageLanes, inBackdropLanes);
    const __m128i low = _mm_mullo_epi16(difference, inAlpha);
    const __m128i high = _mm_mulhi_epi16(difference, inAlpha);
    const __m128i shifted = _mm_or_si128(_mm_slli_epi16(high, 8), _mm_srli_epi16(low, 8));
    return _mm_add_epi16(inBackdropLanes, shifted);
  };
  uint32_t x = 0;
  for (; x + 4 <= inWidth; x += 4) {
    const __m128i image = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inImage + 4 * x));
    const __m128i backdrop =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inBackdrop + 4 * x)), order);
    const __m128i low = blend(_mm_unpacklo_epi8(image, zero), _mm_unpacklo_epi8(backdrop, zero),
                              _mm_shuffle_epi8(image, alphaLow));
    const __m128i high = blend(_mm_unpackhi_epi8(image, zero), _mm_unpackhi_epi8(backdrop, zero),
                               _mm_shuffle_epi8(image, alphaHigh));
    const __m128i blended = _mm_or_si128(_mm_andnot_si128(alphaByte, _mm_packus_epi16(low, high)), blendedAlpha);
    const __m128i alpha = _mm_srli_epi32(image, 24);
    // The pixels taken unchanged: any visible one when alpha is kept, else the opaque ones.
    const __m128i keep = kKeepAlpha ? _mm_xor_si128(_mm_cmpeq_epi32(alpha, zero), _mm_set1_epi32(-1))
                                    : _mm_cmpeq_epi32(alpha, _mm_set1_epi32(255));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(outRow + 4 * x),
                     _mm_or_si128(_mm_and_si128(keep, image), _mm_andnot_si128(keep, blended)));
  }
  return x;
}

template <bool kSwap, bool kKeepAlpha>
void MergeRow(const uint8_t* inImage, const uint8_t* inBackdrop, uint8_t* outRow, uint32_t inWidth) {
  constexpr int kRed = kSwap ? 2 : 0;
  constexpr int kBlue = kSwap ? 0 : 2;
  uint32_t x = 0;
  if (CpuHasSSSE3()) {
    x = MergeRowSSSE3<kSwap, kKeepAlpha>(inImage, inBackdrop, outRow, inWidth);
    inImage += 4 * x;
    inBackdrop += 4 * x;
    outRow += 4 * x;
  }
  for (; x < inWidth; ++x, inImage += 4, inBackdrop += 4, outRow += 4) {
    const int32_t a = inImage[3];
    if (kKeepAlpha ? a != 0 : a == 255) {
      std::memcpy(outRow, inImage, 4);
      continue;
    }
    const int32_t d[3] = {inBackdrop[kRed], inBackdrop[1], inBackdrop[kBlue]};
    for (int i = 0; i < 3; ++i) outRow[i] = uint8_t(d[i] + (((int32_t(inImage[i]) - d[i]) * a) >> 8));
    // Every byte is written: a blended pixel is opaque, a hidden one keeps the image's alpha 0.
    outRow[3] = kKeepAlpha ? 0 : 255;
  }
}

template <bool kSwap, bool kKeepAlpha>
void MergeRows(const ImageView<vekBGRA>& inImage, const ImageView<vekBGRA>& inBackdrop, const ImageView<vekBGRA>& outImage) {
  for (int32_t y = 0; y < inImage.GetHeight(); ++y)
    MergeRow<kSwap, kKeepAlpha>(inImage.GetRow(y), inBackdrop.GetRow(y), outImage.GetRow(y),
                                uint32_t(inImage.GetWidth()));
}

// The layout of new storage for an image: its descriptor without the offsets of a view.
ImageDescriptor OwnStorage(ImageDescriptor inDescriptor) {
  inDescriptor.mOffset = inDescriptor.mUOffset = inDescriptor.mVOffset = 0;
  return inDescriptor;
}

}  // namespace

// ---- conversion ------------------------------------------------------------------------------

void Image::ConvertTo(int32_t inFormat, bool inKeepAlpha) {
  if (!IsValid()) return;
  if (inKeepAlpha && mDescriptor.mAlphaInvalid && Is8BitFourChannel(GetFormat()) && Is8BitFourChannel(inFormat)) {
    Image opaque(OwnStorage(mDescriptor));
    if (opaque.IsValid() && opaque.GetWritablePixels() && GetPixels()) {
      ThreadedComposeNoAlpha<vekRGBA8> job(*this, opaque);
      job.Run();
      *this = std::move(opaque);
    }
  }
  if (GetFormat() == inFormat) return;
  Image converted;
  if (ConvertInto(converted, inFormat, 1)) *this = std::move(converted);
}

void Image::ConvertToFormatOf(const ImageDescriptor& inTarget) { ConvertTo(inTarget.mFormat, HasValidAlpha(inTarget)); }

void Image::FlattenOnto(const ImageDescriptor& inTarget, const Image& inBackdrop) {
  const bool targetAlpha = HasValidAlpha(inTarget);
  if (!HasValidAlpha(mDescriptor)) {
    ConvertTo(inTarget.mFormat, targetAlpha);
    return;
  }
  const bool mergeable = Is8BitFourChannel(inBackdrop.GetFormat());
  if (targetAlpha) {
    ConvertTo(inTarget.mFormat, true);
    if (mergeable && Is8BitFourChannel(GetFormat())) MergeBackdrop(inBackdrop, true);
    return;
  }
  if (mergeable && Is8BitFourChannel(GetFormat())) MergeBackdrop(inBackdrop, false);
  ConvertTo(inTarget.mFormat, false);
}

void Image::MergeBackdrop(const Image& inBackdrop, bool inKeepAlpha) {
  Image merged;
  if (MergeBackdropInto(*this, inBackdrop, inKeepAlpha, merged)) *this = std::move(merged);
}

bool MergeBackdropInto(const Image& inImage, const Image& inBackdrop, bool inKeepAlpha, Image& ioMerged) {
  if (!inImage.IsValid() || !inBackdrop.IsValid()) return false;
  if (!Is8BitFourChannel(inImage.GetFormat()) || !Is8BitFourChannel(inBackdrop.GetFormat())) return false;
  if (inBackdrop.GetWidth() < inImage.GetWidth() || inBackdrop.GetHeight() < inImage.GetHeight()) return false;
  if (!inImage.GetPixels() || !inBackdrop.GetPixels()) return false;
  const ImageDescriptor layout = OwnStorage(inImage.GetDescriptor());
  Image merged;
  // The caller's storage is drawn into when it has the layout and is its own; else new storage.
  const bool reuse = ioMerged.GetDescriptor() == layout && !ioMerged.IsView() &&
                     ioMerged.GetPixels() != inImage.GetPixels() && ioMerged.GetWritablePixels();
  if (!reuse) {
    merged = Image(layout);
    if (!merged.IsValid() || !merged.GetWritablePixels()) return false;
  }
  Image& target = reuse ? ioMerged : merged;
  const ImageView<vekBGRA> image(inImage);
  const ImageView<vekBGRA> backdrop(inBackdrop, Rect{0, 0, int32_t(inImage.GetWidth()), int32_t(inImage.GetHeight())});
  const ImageView<vekBGRA> out = ImageView<vekBGRA>::Writable(target);
  const bool swap = inImage.GetFormat() != inBackdrop.GetFormat();
  if (swap) {
    if (inKeepAlpha) MergeRows<true, true>(image, backdrop, out);
    else MergeRows<true, false>(image, backdrop, out);
  } else {
    if (inKeepAlpha) MergeRows<false, true>(image, backdrop, out);
    else MergeRows<false, false>(image, backdrop, out);
  }
  if (!reuse) ioMerged = std::move(merged);
  return true;
}

void Image::MakeAlphaOpaque(Image& ioDestination) const {
  int32_t format = PixelFormat_Unknown;
  switch (GetFormat()) {
    case PixelFormat_RGBA:
    case PixelFormat_RGB: format = PixelFormat_RGBA; break;
    case PixelFormat_BGRA:
    case PixelFormat_BGR: format = PixelFormat_BGRA; break;
    default: break;
  }
  if (format == PixelFormat_Unknown || !IsValid() || !GetPixels()) {
    ioDestination = *this;
    return;
  }
  if (!ioDestination.IsValid() || ioDestination.GetFormat() != format || ioDestination.GetWidth() != GetWidth() ||
      ioDestination.GetHeight() != GetHeight()) {
    ioDestination = Image(GetWidth(), GetHeight(), format);
  }
  if (!ioDestination.IsValid() || !ioDestination.GetWritablePixels()) return;
  if (GetBytesPerPixel() == 4) {
    ThreadedComposeNoAlpha<vekRGBA8> job(*this, ioDestination);
    job.Run();
  } else {
    ThreadedComposeNoAlpha<vekRGB8> job(*this, ioDestination);
    job.Run();
  }
}

// ---- fitting ---------------------------------------------------------------------------------

ImageSourcePtr ResizeImageSourceToFit(const Image& inImage, const ImageDescriptor& inTarget, bool inSmooth,
                                      bool inKeepAspect, bool inCrop, double inSourceAspect, bool* outChanged) {
  bool changed = false;
  if (outChanged) *outChanged = false;
  if (!inImage.IsValid() || !inTarget.IsValid() || !inImage.GetPixels()) return nullptr;
  const int imageWidth = int(inImage.GetWidth());
  const int imageHeight = int(inImage.GetHeight());
  int width = int(inTarget.mWidth);
  int height = int(inTarget.mHeight);
  ImageSourcePtr chain = MakeImageSource(inImage);
  if (!chain) return nullptr;

  if (inKeepAspect) {
    const bool shapeGiven = inSourceAspect > 1e-6;
    const double s = shapeGiven ? inSourceAspect : DisplayAspect(inImage.GetDescriptor());
    const double t = DisplayAspect(inTarget);
    if (s > t) {
      if (inCrop) {
        // A given shape is the picture's, whatever its pixel grid's own (a matte a pixel short of
        // its frame's shape): the columns to keep are the share t / s of the image's.
        const int excess = shapeGiven ? imageWidth - RoundHalfUp(double(imageWidth) * t / s)
                                      : imageWidth - RoundHalfUp(double(imageHeight) * t);
        // Nothing to crop leaves the picture as it is, not a copy of it.
        if (excess != 0) {
          const int left = RoundHalfUp(double(excess) * 0.5);
          chain = MakeCropSource(std::move(chain), left, 0, excess - left, 0);
          changed = true;
        }
      } else {
        height = std::max(RoundHalfUp(double(width) / s), 1);
      }
    } else {
      if (inCrop) {
        const int excess = shapeGiven ? imageHeight - RoundHalfUp(double(imageHeight) * s / t)
                                      : imageHeight - RoundHalfUp(double(imageWidth) / t);
        if (excess != 0) {
          const int top = RoundHalfUp(double(excess) * 0.5);
          chain = MakeCropSource(std::move(chain), 0, top, 0, excess - top);
          changed = true;
        }
      } else {
        width = std::max(RoundHalfUp(double(height) * s), 1);
      }
    }
    if (!chain) return nullptr;  // margins the image cannot give
  }

  if (width != imageWidth || height != imageHeight) {
    const int filter = inSmooth && width < imageWidth && height < imageHeight ? 2 : 1;
    chain = MakeResizeSource(std::move(chain), width, height, filter);
    if (!chain) return nullptr;
    changed = true;
  }
  if (outChanged) *outChanged = changed;
  return chain;
}

void ResizeImageToFit(Image& ioImage, const ImageDescriptor& inTarget, bool inSmooth, bool inKeepAspect, bool inCrop,
                      double inSourceAspect) {
  bool changed = false;
  ImageSourcePtr chain =
      ResizeImageSourceToFit(ioImage, inTarget, inSmooth, inKeepAspect, inCrop, inSourceAspect, &changed);
  if (!chain || !changed) return;
  Image fitted = RenderToImage(std::move(chain), true);
  if (!fitted.IsValid()) return;
  KeepFlags(fitted, ioImage.GetDescriptor());
  ioImage = std::move(fitted);
}

bool FitImageInto(const Image& inImage, Image& ioTarget, bool inSmooth, bool inKeepAspect, bool inCrop,
                  double inSourceAspect) {
  if (!ioTarget.IsValid()) return false;
  ImageSourcePtr chain =
      ResizeImageSourceToFit(inImage, ioTarget.GetDescriptor(), inSmooth, inKeepAspect, inCrop, inSourceAspect, nullptr);
  if (!chain) return false;
  // Rows are drawn in the target's format ("YV12" and "I420" through packed "YUV"); a chain that
  // cannot be converted into it draws nothing, which is a failed fit rather than a stale target.
  const int32_t target = ioTarget.GetFormat();
  const int32_t drawn = target == PixelFormat_YV12 || target == PixelFormat_I420 ? PixelFormat_YUV : target;
  const int32_t format = chain->GetFormat();
  if (format != drawn && !(GetBytesPerPixel(format) == 1 && GetBytesPerPixel(drawn) == 1)) {
    chain = MakeFormatSource(std::move(chain), drawn);
    if (!chain || chain->GetFormat() != drawn) return false;
  }
  ioTarget.Render(std::move(chain), 0, 0, RenderMode_Copy, true);
  return true;
}

void Image::ConformTo(const ImageDescriptor& inTarget, bool inSmooth, bool inKeepAspect, bool inCrop) {
  const bool keepAlpha = HasValidAlpha(inTarget);
  // Whichever step runs first should leave the second fewer pixels to touch.
  if (int64_t(inTarget.mWidth) * inTarget.mHeight < int64_t(GetWidth()) * GetHeight()) {
    ResizeImageToFit(*this, inTarget, inSmooth, inKeepAspect, inCrop, 0.0);
    ConvertTo(inTarget.mFormat, keepAlpha);
  } else {
    ConvertTo(inTarget.mFormat, keepAlpha);
    ResizeImageToFit(*this, inTarget, inSmooth, inKeepAspect, inCrop, 0.0);
  }
}

void Image::NormalisePixelAspect(int inMaxWidth, int inMaxHeight) {
  if (!IsValid()) return;
  const double pixelAspect = mDescriptor.mPixelAspect;
  if (std::abs(pixelAspect - 1.0) <= 0.001) return;
  const int width = int(GetWidth());
  const int height = int(GetHeight());
  double shape = double(width) / double(height) * pixelAspect;
  if (shape < 0.001) shape = 1.0;
  int newWidth = RoundHalfUp(double(width) * pixelAspect);
  int newHeight = height;
  if (inMaxWidth > 0 && inMaxWidth < newWidth) {
    newWidth = inMaxWidth;
    newHeight = RoundHalfUp(double(inMaxWidth) / shape);
  }
  if (inMaxHeight > 0 && inMaxHeight < newHeight) {
    newHeight = inMaxHeight;
    newWidth = RoundHalfUp(double(inMaxHeight) * shape);
  }
  if ((newWidth == width && newHeight == height) || newWidth <= 0 || newHeight <= 0) return;
  const int filter = newWidth < width && newHeight < height ? 2 : 1;
  ImageSourcePtr chain = MakeResizeSource(MakeImageSource(*this), newWidth, newHeight, filter);
  if (!chain) return;
  Image resampled = RenderToImage(std::move(chain), true);
  if (!resampled.IsValid()) return;
  KeepFlags(resampled, mDescriptor);
  *this = std::move(resampled);
}

// ---- backdrops and redrawing ----------------------------------------------------------------

Image MakeCheckerImage(int inWidth, int inHeight, int inCellWidth, int inCellHeight, const Colour& inFirst,
                       const Colour& inSecond) {
  if (inWidth <= 0 || inHeight <= 0) return Image();
  Image image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_RGBA);
  if (!image.IsValid() || !image.GetData()) return Image();
  const int cellWidth = std::max(inCellWidth, 1);
  const int cellHeight = std::max(inCellHeight, 1);
  auto bytesOf = [](const Colour& inColour, uint8_t outBytes[4]) {
    const uint32_t argb = inColour.ToARGB();
    outBytes[0] = uint8_t(argb >> 16);
    outBytes[1] = uint8_t(argb >> 8);
    outBytes[2] = uint8_t(argb);
    outBytes[3] = uint8_t(argb >> 24);
  };
  uint8_t first[4];
  uint8_t second[4];
  bytesOf(inFirst, first);
  bytesOf(inSecond, second);
  bool rowFirst = true;
  for (int y = 0; y < inHeight; ++y) {
    if (y % cellHeight == 0) rowFirst = !rowFirst;
    uint8_t* row = image.GetWritableRow(y);
    bool pixelFirst = rowFirst;
    for (int x = 0; x < inWidth; ++x) {
      if (x % cellWidth == 0) pixelFirst = !pixelFirst;
      std::memcpy(row + 4 * x, pixelFirst ? first : second, 4);
    }
  }
  return image;
}

Image RedrawImage(const Image& inSource, int inFormat, int inWidth, int inHeight, int inStride, int inFlags) {
  if (inFormat == 0 && inWidth == 0 && inHeight == 0 && inStride == 0) return inSource;
  if (!inSource.IsValid() || inWidth < 0 || inHeight < 0 || inStride < 0) return Image();
  ImageDescriptor descriptor = inSource.GetDescriptor();
  auto compactStride = [&descriptor]() {
    const int64_t stride = int64_t(std::abs(GetBytesPerPixel(descriptor.mFormat))) * descriptor.mWidth;
    return stride > INT32_MAX ? int32_t(-1) : int32_t(stride);
  };
  if (inFormat != 0) {
    descriptor.mFormat = inFormat;
    descriptor.mStride = compactStride();
  }
  if (inWidth != 0) {
    descriptor.mWidth = uint32_t(inWidth);
    descriptor.mStride = compactStride();
  }
  if (inHeight != 0) descriptor.mHeight = uint32_t(inHeight);
  if (inStride != 0) descriptor.mStride = inStride;
  Image redrawn(OwnStorage(descriptor));
  if (!redrawn.IsValid() || !redrawn.GetWritablePixels()) return Image();
  const Rect from{0, 0, int32_t(inSource.GetWidth()), int32_t(inSource.GetHeight())};
  const Rect to{0, 0, int32_t(descriptor.mWidth), int32_t(descriptor.mHeight)};
  if (!inSource.DrawInto(from, redrawn, to, inFlags)) return Image();
  return redrawn;
}

}  // namespace vek::gfx
