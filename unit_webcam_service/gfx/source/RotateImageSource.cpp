#include "unit_webcam_service/gfx/source/RotateImageSource.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"

#include "vek/PixelFormat.h"

#include <cstring>

namespace vek::gfx {

namespace {

ImageSourcePtr ToOwnBytesPerPixel(ImageSourcePtr inSource) {
  const int format = inSource->GetFormat();
  if (!IsYUVFormat(format) || format == PixelFormat_YUV) return inSource;
  return MakeImageSource(RenderToImage(MakeFormatSource(std::move(inSource), PixelFormat_YUV), true));
}

template <class T>
void Walk(uint8_t* outRow, const uint8_t* inStart, ptrdiff_t inStep, int inCount) {
  for (int x = 0; x < inCount; ++x, inStart += inStep) std::memcpy(outRow + size_t(x) * sizeof(T), inStart, sizeof(T));
}

struct Bytes3 { uint8_t b[3]; };
struct Bytes8 { uint64_t v; };
struct Bytes16 { uint64_t v[2]; };

}  // namespace

RotateImageSource::RotateImageSource(ImageSourcePtr inSource, int inTurns)
    : RotateImageSource(ToOwnBytesPerPixel(std::move(inSource)), inTurns, Converted{}) {}

RotateImageSource::RotateImageSource(ImageSourcePtr inSource, int inTurns, Converted)
    : ImageSourceHelper(std::move(inSource)), mTurns(inTurns) {
  const bool swap = inTurns % 2 != 0;
  mWidth = swap ? mSource->GetHeight() : mSource->GetWidth();
  mHeight = swap ? mSource->GetWidth() : mSource->GetHeight();
  mBytesPerPixel = GetBytesPerPixel(mSource->GetFormat());
  if (mBytesPerPixel < 0) mBytesPerPixel = 0;
  SizeRowBuffer(mWidth, mBytesPerPixel);
}

ImageSourcePtr RotateImageSource::Clone() const {
  return ImageSourcePtr(new RotateImageSource(mSource->Clone(), mTurns, Converted{}));
}

void RotateImageSource::ReadRow(int inY, void* outRow) {
  const Image* image = mSource->GetImage();
  const int b = mBytesPerPixel;
  if (!image || b == 0) return;
  const int width = mSource->GetWidth();
  const int height = mSource->GetHeight();
  const ptrdiff_t stride = image->GetStride();
  const uint8_t* start;
  ptrdiff_t step;
  switch (mTurns) {
    case 1:
      start = image->GetRow(height - 1) + ptrdiff_t(inY) * b;
      step = -stride;
      break;
    case 2:
      start = image->GetRow(height - 1 - inY) + ptrdiff_t(width - 1) * b;
      step = -b;
      break;
    case 3:
      start = image->GetRow(0) + ptrdiff_t(width - 1 - inY) * b;
      step = stride;
      break;
    default:
      start = image->GetRow(inY);
      step = b;
      break;
  }
  uint8_t* out = static_cast<uint8_t*>(outRow);
  switch (b) {
    case 1: Walk<uint8_t>(out, start, step, mWidth); break;
    case 2: Walk<uint16_t>(out, start, step, mWidth); break;
    case 3: Walk<Bytes3>(out, start, step, mWidth); break;
    case 4: Walk<uint32_t>(out, start, step, mWidth); break;
    case 8: Walk<Bytes8>(out, start, step, mWidth); break;
    case 16: Walk<Bytes16>(out, start, step, mWidth); break;
    default:
      for (int x = 0; x < mWidth; ++x, start += step) std::memcpy(out + size_t(x) * b, start, size_t(b));
  }
}

ImageSourcePtr MakeRotateSource(ImageSourcePtr inSource, int inTurns) {
  if (!inSource) return nullptr;
  inSource = MakeRandomAccessSource(std::move(inSource), 0);
  // The turn walks a backing image: a one-row source keeps its row valid without one, so it is
  // rendered as well.
  if (inSource && !inSource->GetImage()) inSource = MakeImageSource(RenderToImage(std::move(inSource), true));
  if (!inSource) return nullptr;
  return std::make_unique<RotateImageSource>(std::move(inSource), inTurns);
}

}  // namespace vek::gfx
