#include "unit_webcam_service/gfx/buffers/FrameConverter.h"

#include "unit_webcam_service/gfx/source/ImageFitting.h"

#include "vek/PixelFormat.h"

#include <immintrin.h>

namespace vek::gfx {

namespace {

bool HasValidAlpha(const Image& inImage) {
  return PixelFormatHasAlpha(inImage.GetFormat()) && !inImage.GetDescriptor().mAlphaInvalid;
}

// Every pixel of an 8-bit four-channel image (alpha last) opaque: merging it onto a backdrop then
// gives its own bytes, so the merge can be left out. Stops at the first pixel that is not.
bool IsOpaque(const Image& inImage) {
  const int32_t format = inImage.GetFormat();
  if (format != PixelFormat_BGRA && format != PixelFormat_RGBA) return false;
  const uint32_t width = inImage.GetWidth();
  const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y) {
    const uint8_t* row = inImage.GetRow(int(y));
    if (!row) return false;
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4) {
      const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(pixels, alpha), alpha)) != 0xFFFF) return false;
    }
    for (; x < width; ++x)
      if (row[4 * x + 3] != 255) return false;
  }
  return true;
}

}  // namespace

void FrameConverter::StartFrame(int64_t inFrame) {
  if (inFrame >= 0 && inFrame == mFrame) return;
  mFrame = inFrame;
  for (const std::unique_ptr<Derived>& entry : mDerived) entry->mCurrent = false;
}

FrameConverter::Derived& FrameConverter::Lookup(Step inStep, const Image& inFrom, uint32_t inWidth,
                                                uint32_t inHeight, int32_t inFormat, double inAspect,
                                                bool inAlphaInvalid, bool& outFresh) {
  const uint8_t* from = inFrom.GetPixels();
  Derived* spare = nullptr;
  for (const std::unique_ptr<Derived>& entry : mDerived) {
    if (entry->mCurrent) {
      if (entry->mStep == inStep && entry->mFrom == from && entry->mWidth == inWidth && entry->mHeight == inHeight &&
          entry->mFormat == inFormat && entry->mAspect == inAspect && entry->mAlphaInvalid == inAlphaInvalid) {
        outFresh = false;
        ++mStepsReused;
        return *entry;
      }
      continue;
    }
    // Prefer scratch that already has the size and format, so a steady stream allocates nothing.
    const Image& image = entry->mImage;
    if (!spare || (image.GetWidth() == inWidth && image.GetHeight() == inHeight && image.GetFormat() == inFormat))
      spare = entry.get();
  }
  if (!spare) {
    mDerived.push_back(std::make_unique<Derived>());
    spare = mDerived.back().get();
  }
  spare->mStep = inStep;
  spare->mFrom = from;
  spare->mWidth = inWidth;
  spare->mHeight = inHeight;
  spare->mFormat = inFormat;
  spare->mAspect = inAspect;
  spare->mAlphaInvalid = inAlphaInvalid;
  spare->mCurrent = true;
  spare->mMade = false;
  Image& image = spare->mImage;
  // A flattened frame gets its storage from the merge; every other step draws into this scratch.
  if (inStep != Step::Flattened &&
      (!image.IsValid() || image.GetWidth() != inWidth || image.GetHeight() != inHeight ||
       image.GetFormat() != inFormat)) {
    image = Image(inWidth, inHeight, inFormat);
  }
  outFresh = true;
  ++mStepsMade;
  return *spare;
}

bool FrameConverter::Convert(const Image& inSource, Image& ioTarget, int64_t inFrame) {
  StartFrame(inFrame);
  if (!inSource.IsValid() || !ioTarget.IsValid()) return false;
  const uint32_t width = ioTarget.GetWidth();
  const uint32_t height = ioTarget.GetHeight();
  if (inSource.GetWidth() == width && inSource.GetHeight() == height) return ConvertShared(inSource, ioTarget);
  if (inSource.GetFormat() == ioTarget.GetFormat()) return FitImageInto(inSource, ioTarget, true, true, true, 0.0);
  if (uint64_t(width) * height < uint64_t(inSource.GetWidth()) * inSource.GetHeight()) {
    // Fewer pixels to convert after the fit; the fit takes the target's shape from the scratch.
    const double aspect = ioTarget.GetDescriptor().mPixelAspect;
    const bool alphaInvalid = inSource.GetDescriptor().mAlphaInvalid != 0;
    bool fresh = false;
    Derived& fitted =
        Lookup(Step::Fitted, inSource, width, height, inSource.GetFormat(), aspect, alphaInvalid, fresh);
    if (fresh) {
      fitted.mImage.SetPixelAspect(aspect);
      fitted.mImage.SetAlphaInvalid(alphaInvalid);
      fitted.mMade = fitted.mImage.IsValid() && FitImageInto(inSource, fitted.mImage, true, true, true, 0.0);
    }
    if (!fitted.mMade) return false;
    return ConvertShared(fitted.mImage, ioTarget);
  }
  const double aspect = inSource.GetDescriptor().mPixelAspect;
  bool fresh = false;
  Derived& converted = Lookup(Step::Converted, inSource, inSource.GetWidth(), inSource.GetHeight(),
                              ioTarget.GetFormat(), aspect, false, fresh);
  if (fresh) {
    converted.mImage.SetPixelAspect(aspect);
    converted.mMade = converted.mImage.IsValid() && ConvertShared(inSource, converted.mImage);
  }
  if (!converted.mMade) return false;
  return FitImageInto(converted.mImage, ioTarget, false, true, true, 0.0);
}

bool FrameConverter::ConvertSameSize(const Image& inSource, Image& ioTarget, int64_t inFrame) {
  StartFrame(inFrame);
  return ConvertShared(inSource, ioTarget);
}

bool FrameConverter::ConvertShared(const Image& inSource, Image& ioTarget) {
  if (!inSource.GetPixels() || !ioTarget.GetPixels()) return false;
  const Image* source = &inSource;
  if (HasValidAlpha(inSource) && !HasValidAlpha(ioTarget) && mChecker) {
    bool fresh = false;
    Derived& flattened = Lookup(Step::Flattened, inSource, inSource.GetWidth(), inSource.GetHeight(),
                                inSource.GetFormat(), inSource.GetDescriptor().mPixelAspect, false, fresh);
    if (fresh) {
      // An opaque frame (a camera's, with alpha kept for a client that takes it) is its own
      // flattening. Otherwise into the scratch of an earlier frame: its own pixels, never the source's.
      const Image checker = IsOpaque(inSource) ? Image() : mChecker(inSource.GetWidth(), inSource.GetHeight());
      flattened.mMade = checker.IsValid() && MergeBackdropInto(inSource, checker, false, flattened.mImage);
    }
    // Opaque, or without a checkerboard, the frame goes on as it is.
    if (flattened.mMade) source = &flattened.mImage;
  }
  return CopyConverted(*source, ioTarget);
}

bool FrameConverter::CopyConverted(const Image& inSource, Image& ioTarget) {
  // Any pair with a YUV side goes through the YUV region copy: camera layouts into colour formats,
  // colour frames into the YUV layouts the clients ask for. A colour frame reaches every YUV layout
  // through its packed YUV form, which streams of the same size share.
  const int32_t target = ioTarget.GetFormat();
  if (!IsYUVFormat(inSource.GetFormat()) && IsYUVFormat(target) && target != PixelFormat_YUV) {
    bool fresh = false;
    Derived& packed = Lookup(Step::PackedYUV, inSource, inSource.GetWidth(), inSource.GetHeight(), PixelFormat_YUV,
                             1.0, false, fresh);
    if (fresh) packed.mMade = packed.mImage.IsValid() && inSource.CopyRegion(packed.mImage, 0, 0, 0, 1);
    if (!packed.mMade) return false;
    return packed.mImage.CopyRegion(ioTarget, 0, 0, 0, 1);
  }
  return inSource.CopyRegion(ioTarget, 0, 0, 0, 1);
}

}  // namespace vek::gfx
