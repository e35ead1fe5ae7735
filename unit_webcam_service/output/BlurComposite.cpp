#include "unit_webcam_service/output/BlurComposite.h"

#include "unit_webcam_service/gfx/draw/BilinearUpscaler.h"
#include "unit_webcam_service/gfx/draw/ImageComposing.h"
#include "unit_webcam_service/gfx/filters/BoxBlur.h"
#include "unit_webcam_service/gfx/filters/Resizers.h"
#include "unit_webcam_service/gfx/image/KeptImages.h"
#include "unit_webcam_service/gfx/source/ImageFitting.h"
#include "unit_webcam_service/playtime/matte/cleanup/MatteFeathering.h"
#include "unit_webcam_service/output/RecolourFGHole.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vek::gfx {

namespace {

// Repaints the person out of ioColour (3 or 4 bytes a pixel); the mask is consumed.
void RecolourHole(Image& ioColour, Image& ioMask) {
  std::unique_ptr<RecolourFGHole> filter =
      PixelFormatHasAlpha(ioColour.GetFormat()) ? CreateRecolourFGHoleRGBA() : CreateRecolourFGHoleRGB();
  if (filter) filter->Apply(ioColour, ioMask);
}

// Box blur into a fresh image, so the source may be the destination's old handle.
void BoxBlurTo(const Image& inSource, int32_t inRadius, Image& outImage) {
  if (inRadius <= 0) {
    outImage = inSource;
    return;
  }
  Image blurred;
  BoxBlur(inSource, inRadius, blurred);
  outImage = blurred;
}

// "YUY2" pairs as packed "YUV" pixels: each pixel its own Y and the pair's U and V.
Image Yuy2ToYuv(const Image& inFrame) {
  const uint32_t width = inFrame.GetWidth(), height = inFrame.GetHeight();
  Image yuv(width, height, PixelFormat_YUV);
  if (!yuv.IsValid() || inFrame.GetPixels() == nullptr) return yuv;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* source = inFrame.GetRow(int32_t(y));
    uint8_t* dest = yuv.GetWritableRow(int32_t(y));
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* pair = source + (x / 2) * 4;
      dest[x * 3] = pair[(x & 1) ? 2 : 0];
      dest[x * 3 + 1] = pair[1];
      dest[x * 3 + 2] = pair[3];
    }
  }
  return yuv;
}

// Back to "YUY2": Y per pixel, U and V the mean of the pair.
void YuvToYuy2(const Image& inYuv, Image& ioFrame) {
  const uint32_t width = inYuv.GetWidth(), height = inYuv.GetHeight();
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* source = inYuv.GetRow(int32_t(y));
    uint8_t* dest = ioFrame.GetWritableRow(int32_t(y));
    if (source == nullptr || dest == nullptr) return;
    for (uint32_t x = 0; x < width; x += 2) {
      const uint8_t* p0 = source + x * 3;
      const uint8_t* p1 = x + 1 < width ? p0 + 3 : p0;
      uint8_t* pair = dest + (x / 2) * 4;
      pair[0] = p0[0];
      pair[1] = uint8_t((p0[1] + p1[1]) >> 1);
      pair[2] = p1[0];
      pair[3] = uint8_t((p0[2] + p1[2]) >> 1);
    }
  }
}

// The blur of step "full size" for a frame the box blurs know (not "YUY2").
void BlurFullSize(const Image& inFrame, const Image& inMatte, double inRadius, int32_t inMode, Image& outBackground) {
  const int32_t radius = int32_t(std::trunc(inRadius));
  if (inMode == BlurMode_RecolourHole) {
    Image copy = inFrame;
    Image threshold(inFrame.GetWidth(), inFrame.GetHeight(), PixelFormat_UInt8);
    uint8_t curve[256];
    MakeThresholdCurve(curve);
    RemapAlpha(inMatte, curve, threshold);
    RecolourHole(copy, threshold);
    BoxBlurTo(copy, radius, outBackground);
  } else if (inMode == BlurMode_MatteWeighted) {
    Image blurred;
    AlphaWeightedBoxBlur(inFrame, inMatte, inRadius, int32_t(std::trunc(inRadius + 3.0)), 765, blurred);
    outBackground = blurred;
  } else {
    BoxBlurTo(inFrame, radius, outBackground);
  }
}

// The down-scaled pictures of one blurred background.
struct BlurPictures {
  Image mSmall, mSmallMatte, mBlurred, mDoubled, mBackground;
};

Image& KeptPicture(Image& ioKept, uint32_t inWidth, uint32_t inHeight, int32_t inFormat) {
  AllocateOwn(ioKept, inWidth, inHeight, inFormat);
  return ioKept;
}

}  // namespace

bool MakeBlurredBackground(const Image& inFrame, const Image& inMatte, int32_t inBlurStrength, int32_t inBlurMode,
                           Image& outBackground) {
  const uint32_t width = inFrame.GetWidth(), height = inFrame.GetHeight();
  double radius = double(inBlurStrength) * 3.0 * double(width) / 1280.0;
  uint32_t smallWidth = width, smallHeight = height;
  if (radius >= 3.0) {
    const double factor = radius / 3.0 + 1.0;
    // Never shrink below one pixel.
    smallWidth = std::max<uint32_t>(1, uint32_t(std::trunc(double(width) / factor)));
    smallHeight = std::max<uint32_t>(1, uint32_t(std::trunc(double(height) / factor)));
    radius = 1.0;
  }
  if (smallWidth == width) {
    if (inFrame.GetFormat() == PixelFormat_YUY2) {
      // The box blurs and the recolouring have no "YUY2" form: blur packed YUV, then repack.
      const Image yuv = Yuy2ToYuv(inFrame);
      Image blurred;
      BlurFullSize(yuv, inMatte, radius, inBlurMode, blurred);
      Image background(width, height, PixelFormat_YUY2);
      if (background.IsValid() && blurred.IsValid()) YuvToYuy2(blurred, background);
      outBackground = background;
    } else {
      BlurFullSize(inFrame, inMatte, radius, inBlurMode, outBackground);
    }
    return true;
  }

  const int32_t workingFormat = inFrame.GetFormat() == PixelFormat_YUY2 ? int32_t(PixelFormat_YUV) : inFrame.GetFormat();
  // The small pictures are kept by the calling thread from frame to frame. Each is written whole
  // before it is read; one still held elsewhere (the background handed out last time, say) is
  // left to its holder and replaced.
  thread_local BlurPictures kept;
  Image& small = KeptPicture(kept.mSmall, smallWidth, smallHeight, workingFormat);
  WeightedResize(inFrame, small, 0);
  Image& blurred = KeptPicture(kept.mBlurred, smallWidth, smallHeight, workingFormat);
  if (inBlurMode == BlurMode_RecolourHole) {
    Image& smallMatte = KeptPicture(kept.mSmallMatte, smallWidth, smallHeight, PixelFormat_UInt8);
    WeightedResize(inMatte, smallMatte, kWeightedResizeThreshold);
    RecolourHole(small, smallMatte);
    BoxBlur(small, 1, blurred);
  } else if (inBlurMode == BlurMode_MatteWeighted) {
    Image& smallMatte = KeptPicture(kept.mSmallMatte, smallWidth, smallHeight, PixelFormat_UInt8);
    WeightedResize(inMatte, smallMatte, kWeightedResizeThreshold);
    // Pixels no window reaches keep the output's own: the small picture's, as new pixels get.
    const size_t rowBytes = size_t(small.GetBytesPerPixel()) * smallWidth;
    for (uint32_t y = 0; y < smallHeight && small.GetPixels() && blurred.GetPixels(); ++y)
      std::memcpy(blurred.GetWritableRow(int32_t(y)), small.GetRow(int32_t(y)), rowBytes);
    AlphaWeightedBoxBlur(small, smallMatte, 1.0, 4, 765, blurred);
  } else {
    BoxBlur(small, 1, blurred);
  }
  if (3 * smallWidth < width && 3 * smallHeight < height) {
    Image& doubled = KeptPicture(kept.mDoubled, 2 * smallWidth, 2 * smallHeight, workingFormat);
    BilinearUpscale(blurred, doubled);
    Image& background = KeptPicture(kept.mBackground, 2 * smallWidth, 2 * smallHeight, workingFormat);
    BoxBlur(doubled, 1, background);
    outBackground = background;
  } else {
    outBackground = blurred;
  }
  return true;
}

bool MakeBlurredBackgroundFullSize(const Image& inFrame, const Image& inMatte, int32_t inBlurStrength,
                                   int32_t inBlurMode, Image& outBackground) {
  Image background;
  MakeBlurredBackground(inFrame, inMatte, inBlurStrength, inBlurMode, background);
  if (!background.GetDescriptor().Matches(inFrame.GetWidth(), inFrame.GetHeight(), inFrame.GetFormat())) {
    Image full(inFrame.GetWidth(), inFrame.GetHeight(), inFrame.GetFormat());
    BilinearUpscale(background, full);
    background = full;
  }
  outBackground = background;
  return true;
}

bool ComposeForeground(const Image& inFrame, Image& ioMatte, int32_t inBlurStrength, int32_t inFeatherMode,
                       int32_t inBlurMode, Image& ioOutput, double inTransition, BlurBackgroundCallback inCallback) {
  // The callback goes with this holder on every return.
  const BlurBackgroundCallback callback = std::move(inCallback);
  const uint32_t width = inFrame.GetWidth(), height = inFrame.GetHeight();
  if (inTransition <= -0.9999) inBlurMode = BlurMode_Plain;
  const bool negativeBlend = inTransition < -0.0001;

  if (!ioMatte.GetDescriptor().Matches(width, height)) ioMatte.Resize(int(width), int(height), 1);
  if (inFrame.GetFormat() != ioOutput.GetFormat() ||
      !ioMatte.GetDescriptor().Matches(width, height, PixelFormat_UInt8) || !inFrame.IsValid()) {
    if (ioOutput.IsValid()) {
      uint8_t* pixels = ioOutput.GetWritablePixels();
      if (pixels) std::memset(pixels, 128, ioOutput.GetDescriptor().GetDataSize());
    }
    return false;
  }

  Image background;
  MakeBlurredBackground(inFrame, ioMatte, inBlurStrength, inBlurMode, background);
  if (callback) callback->Invoke(background);

  bool hardEdge = true;
  if (inFeatherMode >= 1) {
    FeatherAlpha(ioMatte, inFeatherMode);
    hardEdge = false;
  }

  // An output of another size gets the composite at the frame's size, fitted into its own pixels.
  const bool fit = !ioOutput.GetDescriptor().Matches(width, height);
  Image composite;
  if (fit) composite = Image(width, height, ioOutput.GetFormat());
  Image& dest = fit ? composite : ioOutput;

  if (negativeBlend && inBlurMode != BlurMode_Plain) {
    Image plain;
    MakeBlurredBackgroundFullSize(inFrame, ioMatte, inBlurStrength, BlurMode_Plain, plain);
    BilinearUpscaleAndCompose(inFrame, background, ioMatte, hardEdge, dest, 0.0);
    BlendImages(dest, plain, -inTransition, dest);
  } else {
    BilinearUpscaleAndCompose(inFrame, background, ioMatte, hardEdge, dest, inTransition);
  }

  if (fit) FitImageInto(composite, ioOutput, true, true, true, 0.0);
  return true;
}

}  // namespace vek::gfx
