#include "unit_webcam_service/gfx/colour/YUVPixelIterator.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "vek/Diagnostics.h"
#include "vek/PixelFormat.h"

namespace vek::gfx {

namespace {

void SetUp(YUVPixelIterator& it, int inFormat, uint8_t* p, uint8_t* inUPlane, uint8_t* inVPlane, uint32_t inStride,
           int s) {
  it.mChromaRowShift = 0;
  it.mChromaColumnShift = 1;
  // Two neighbouring visited pixels share one chroma sample at step 1 (advance 0, then a whole
  // sample); larger steps skip the right number of samples.
  const int32_t half0 = s / 2, half1 = (s + 1) / 2;
  auto packed422 = [&](uint8_t* y, uint8_t* u, uint8_t* v) {
    it.mY = y, it.mU = u, it.mV = v;
    it.mYStep = 2 * s;
    it.mUStep0 = it.mVStep0 = half0 * 4;
    it.mUStep1 = it.mVStep1 = half1 * 4;
    it.mYStride = it.mUStride = it.mVStride = inStride;
  };
  auto planar = [&](int32_t step0, int32_t step1, uint32_t chromaStride, int32_t rowShift, int32_t columnShift) {
    it.mY = p, it.mU = inUPlane, it.mV = inVPlane;
    it.mYStep = s;
    it.mUStep0 = it.mVStep0 = step0;
    it.mUStep1 = it.mVStep1 = step1;
    it.mYStride = inStride;
    it.mUStride = it.mVStride = chromaStride;
    it.mChromaRowShift = rowShift;
    it.mChromaColumnShift = columnShift;
  };
  switch (inFormat) {
    case PixelFormat_YUY2: packed422(p, p + 1, p + 3); break;  // Y0 U Y1 V
    case PixelFormat_YVYU: packed422(p, p + 3, p + 1); break;  // Y0 V Y1 U
    case PixelFormat_UYVY: packed422(p + 1, p, p + 2); break;  // U Y0 V Y1
    case PixelFormat_YV12:
    case PixelFormat_I420: planar(half0, half1, inStride / 2, 1, 1); break;
    // One interleaved chroma plane, U and V a byte apart: its advances stay even.
    case PixelFormat_NV12: planar(s & ~1, (s + 1) & ~1, inStride, 1, 1); break;
    case PixelFormat_YUV:
      it.mY = p, it.mU = p + 1, it.mV = p + 2;
      it.mYStep = it.mUStep0 = it.mVStep0 = it.mUStep1 = it.mVStep1 = 3 * s;
      it.mYStride = it.mUStride = it.mVStride = inStride;
      it.mChromaColumnShift = 0;
      break;
    case PixelFormat_I422: planar(half0, half1, inStride / 2, 0, 1); break;
    case PixelFormat_I444: planar(s, s, inStride, 0, 0); break;
    default: VerifyCondition(false, "PixelUtils", 150, "YUV to iterator: unsupported source format"); break;
  }
}

}  // namespace

void YUVPixelIterator::Init(const Image& inImage, int inStep) {
  // The walkers of a read-only image only read through these pointers.
  SetUp(*this, inImage.GetFormat(), const_cast<uint8_t*>(inImage.GetPixels()),
        const_cast<uint8_t*>(inImage.GetUPlane()), const_cast<uint8_t*>(inImage.GetVPlane()),
        uint32_t(inImage.GetStride()), inStep);
}

void YUVPixelIterator::InitWritable(Image& inImage, int inStep) {
  // The packed layouts have no chroma planes: their samples sit beside the luma.
  const int format = inImage.GetFormat();
  uint8_t* pixels = inImage.GetWritablePixels();
  const bool planes = format == PixelFormat_YV12 || format == PixelFormat_I420 || format == PixelFormat_NV12 ||
                      format == PixelFormat_I422 || format == PixelFormat_I444;
  SetUp(*this, format, pixels, planes ? inImage.GetWritableUPlane() : nullptr,
        planes ? inImage.GetWritableVPlane() : nullptr, uint32_t(inImage.GetStride()), inStep);
}

void YUVPixelIterator::MoveTo(int inX, int64_t inY, int inStep) {
  // Bytes per luma sample and per chroma column, from the advances over two visited pixels.
  const int32_t lumaBytes = mYStep / inStep;
  const int32_t pairPixels = mChromaColumnShift ? inStep : 2 * inStep;
  const int32_t uBytes = (mUStep0 + mUStep1) / pairPixels, vBytes = (mVStep0 + mVStep1) / pairPixels;
  const int64_t chromaColumn = inX >> mChromaColumnShift, chromaRow = inY >> mChromaRowShift;
  mCurY = mY + inY * mYStride + int64_t(inX) * lumaBytes;
  mCurU = mU + chromaRow * mUStride + chromaColumn * uBytes;
  mCurV = mV + chromaRow * mVStride + chromaColumn * vBytes;
}

}  // namespace vek::gfx
