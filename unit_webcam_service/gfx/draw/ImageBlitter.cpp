#include "unit_webcam_service/gfx/draw/ImageBlitter.h"

#include "unit_webcam_service/gfx/draw/ImageBlitterPairs.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"

namespace vek::gfx {

template <class Work, class Dst>
ImageBlitter<Work, Dst>::ImageBlitter(const Image& inSource, const Rect& inSourceRect)
    : mSource(&inSource),
      mX0(uint32_t(inSourceRect.x0)),
      mY0(uint32_t(inSourceRect.y0)),
      mWidth(inSourceRect.Width()),
      mHeight(inSourceRect.Height()) {
  const int64_t right = int64_t(inSourceRect.x0) + mWidth, bottom = int64_t(inSourceRect.y0) + mHeight;
  const bool inside = inSource.IsValid() && inSource.GetPixels() != nullptr && inSourceRect.x0 >= 0 &&
                      inSourceRect.y0 >= 0 && mWidth > 0 && mHeight > 0 && right <= inSource.GetWidth() &&
                      bottom <= inSource.GetHeight();
  if (!inside) return;
  if (inSource.GetFormat() == Work::kCode) {
    mReadable = inSource.GetBytesPerPixel() == int(sizeof(Work));
    return;
  }
  mRowTransform.reset(CreateRowTransform(inSource.GetFormat(), Work::kCode, RowOp_Copy));
  if (mRowTransform == nullptr) return;
  mRowBuffer.resize(size_t(mWidth) * sizeof(Work));
  mReadable = true;
}

template <class Work, class Dst>
const uint8_t* ImageBlitter<Work, Dst>::GetSourceRow(int32_t inRow) {
  const uint8_t* p = mSource->GetRow(int(mY0) + inRow) + size_t(mX0) * size_t(mSource->GetBytesPerPixel());
  if (mRowTransform == nullptr) return p;
  mRowTransform->TransformRow(p, mRowBuffer.data(), mWidth);
  return mRowBuffer.data();
}

#define VEK_BLITTER_CLASS(Work, Dst) template class ImageBlitter<Work, Dst>;
VEK_FOR_EACH_BLIT_PAIR(VEK_BLITTER_CLASS)
#undef VEK_BLITTER_CLASS

}  // namespace vek::gfx
