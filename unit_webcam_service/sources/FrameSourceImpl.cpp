#include "unit_webcam_service/sources/FrameSourceImpl.h"

#include "vek/PixelFormat.h"
#include "vek/Rect.h"

namespace lumora {

bool FrameSourceImpl::GetFrameRGB(vek::gfx::Image& outImage) {
  vek::gfx::Image frame;
  if (!GetFrame(frame)) return false;
  vek::gfx::Image rgb;
  if (!frame.ConvertInto(rgb, vek::gfx::PixelFormat_RGB, 1)) return false;

  vek::gfx::StereoLayout layout = vek::gfx::StereoLayout::Invalid();
  bool known = false, depth = false;
  int views = 0;
  GetLayout(layout, known, depth, views);
  const int64_t cells = int64_t(layout.mColumns) * layout.mRows;
  if (views > 1 || cells == 1 || layout.mRowInterleaved) {
    outImage = rgb;
    return true;
  }
  if (cells < 2 || layout.mColumns <= 0 || layout.mRows <= 0) return false;
  const int64_t width = rgb.GetWidth();
  const int64_t height = rgb.GetHeight();
  int64_t viewWidth = width / layout.mColumns;
  int64_t viewHeight = height / layout.mRows;
  if (layout.mImagePlusDepth) {
    const int64_t shares = int64_t(layout.mImageShare) + layout.mDepthShare;
    if (shares <= 0) return false;
    viewWidth = width;
    viewHeight = height;
    if (layout.mColumns == 1)
      viewHeight = height * layout.mImageShare / shares;
    else
      viewWidth = width * layout.mImageShare / shares;
  }
  vek::Rect rect{};
  rect.x0 = 0;
  rect.y0 = 0;
  rect.x1 = int32_t(viewWidth);
  rect.y1 = int32_t(viewHeight);
  outImage = vek::gfx::Image(rgb, rect, false);
  return outImage.IsValid();
}

}  // namespace lumora
