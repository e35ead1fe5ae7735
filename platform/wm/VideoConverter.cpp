#include "platform/wm/VideoConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace platform::wm {

VideoConverter::~VideoConverter() { sws_freeContext(mContext); }

bool VideoConverter::Convert(const AVFrame& inFrame, const VideoFormatEntry& inFormat, int inWidth, int inHeight,
                             bool inBottomUp, uint8_t* outBuffer, size_t inCapacity) {
  const VideoLayout layout = LayoutOf(inFormat, inWidth, inHeight);
  if (layout.mSize == 0 || outBuffer == nullptr || inCapacity < layout.mSize) return false;
  if (inFrame.width <= 0 || inFrame.height <= 0 || inFrame.format < 0) return false;
  mContext = sws_getCachedContext(mContext, inFrame.width, inFrame.height, AVPixelFormat(inFrame.format), inWidth,
                                  inHeight, inFormat.mPixelFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (mContext == nullptr) return false;

  uint8_t* planes[4] = {};
  int strides[4] = {};
  for (int p = 0; p < layout.mPlanes; ++p) {
    planes[p] = outBuffer + layout.mOffset[p];
    strides[p] = layout.mStride[p];
  }
  if (inFormat.mRgb && inBottomUp) {
    // The first image row goes to the last row of the buffer.
    planes[0] = outBuffer + size_t(layout.mRows[0] - 1) * size_t(layout.mStride[0]);
    strides[0] = -layout.mStride[0];
  }
  const int rows = sws_scale(mContext, inFrame.data, inFrame.linesize, 0, inFrame.height, planes, strides);
  return rows == inHeight;
}

}  // namespace platform::wm
