#include "unit_webcam_service/playtime/engine/post/BlackBarDetector.h"

#include "unit_webcam_service/playtime/core/PlayTimeContext.h"

#include "vek/ProfileScope.h"

#include <algorithm>

namespace lumora {

namespace {

// Pixels up to this level count as black.
constexpr int kDarkLevel = 8;
constexpr int kMiddle = 128;

}  // namespace

BlackBarDetector::BlackBarDetector(const PlayTimeParams& inParams, int inWidth, int inHeight)
    : BlackBarBase(inParams, inWidth, inHeight) {}

PlayTimeProcess* BlackBarDetector::Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) {
  mHistory[kLeft].clear();
  mHistory[kRight].clear();
  return BlackBarBase::Reconfigure(inParams, inWidth, inHeight);
}

bool BlackBarDetector::Matches(const PlayTimeParams& inParams) { return inParams.mBlackBar != 0; }

int BlackBarDetector::PushWidth(int inSide, int inWidth) {
  std::vector<int>& history = mHistory[inSide];
  history.push_back(inWidth);
  if (history.size() > kHistoryLength) history.erase(history.begin());
  return *std::min_element(history.begin(), history.end());
}

BlackBarDetector::Peak BlackBarDetector::FindPeak(const std::vector<int32_t>& inCounts, int inRange, int inFrameWidth,
                                                  int inInputWidth) const {
  int p = 0;
  for (int i = 1; i < inRange; ++i) {
    if (inCounts[size_t(i)] > inCounts[size_t(p)]) p = i;
  }
  Peak peak;
  peak.mSupport = int64_t(inCounts[size_t(p)]) + inCounts[size_t(p) + 1] + (p > 0 ? inCounts[size_t(p) - 1] : 0);
  if (inCounts[size_t(p) + 1] > inCounts[size_t(p)] / 2) ++p;
  peak.mWidth = int64_t(uint32_t(p + 1) * uint32_t(std::max(inInputWidth, 0)) / uint32_t(inFrameWidth));
  return peak;
}

void BlackBarDetector::Neutralise(vek::gfx::Image& ioMatte, int inSide, int inLength, int inRamp) {
  const int width = int(ioMatte.GetWidth());
  const int height = int(ioMatte.GetHeight());
  // Neither the bar nor its ramp reaches past the matte.
  const int length = std::min(inLength, width);
  const int ramp = std::min(inRamp, width - length);
  uint8_t* first = ioMatte.GetWritablePixels();
  const int64_t stride = ioMatte.GetStride();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = first + y * stride;
    for (int i = 0; i < length + ramp; ++i) {
      uint8_t& pixel = inSide == kLeft ? row[i] : row[width - 1 - i];
      if (i < length) {
        pixel = kMiddle;
      } else {
        const int c = i - length;
        pixel = uint8_t(kMiddle + (int(pixel) - kMiddle) * c / ramp);
      }
    }
  }
}

void BlackBarDetector::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("Pillarbox Detect");
  ioContext.mBlackBars[0] = 0;
  ioContext.mBlackBars[1] = 0;

  const vek::gfx::Image& frame = ioContext.GetCurrentImage();
  if (!frame.IsValid() || frame.GetBytesPerPixel() != 1) return;
  const int w = int(frame.GetWidth());
  const int h = int(frame.GetHeight());
  // A frame narrower than 4 pixels leaves no range to look for a bar in.
  const int n = w / 4;
  if (n < 1) return;

  for (std::vector<int32_t>& counts : mCounts) counts.assign(size_t(n) + 1, 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = frame.GetRow(y);
    int i = 0;
    while (i < n && row[i] <= kDarkLevel) ++i;
    if (i > 0 && i < n) ++mCounts[kLeft][size_t(i) - 1];
    i = 0;
    while (i < n && row[w - 1 - i] <= kDarkLevel) ++i;
    if (i > 0 && i < n) ++mCounts[kRight][size_t(i) - 1];
  }

  const int mode = mParams.mBlackBar;
  const double threshold = mode == 3 ? 80.0 : 50.0;
  const int processingWidth = ioContext.mProcessingWidth;
  for (int side = kLeft; side <= kRight; ++side) {
    const Peak peak = FindPeak(mCounts[side], n, w, ioContext.mInputWidth);
    if (!(double(peak.mSupport) * 100.0 / h > threshold)) continue;
    const int v = PushWidth(side, int(peak.mWidth));
    if (mode == 3 || mode == 4) {
      ioContext.mBlackBars[side] = v + 1;
      continue;
    }
    if (v <= 0 || ioContext.mInputWidth <= 0) continue;
    int length = int(int64_t(processingWidth) * v / ioContext.mInputWidth);
    int ramp = processingWidth / 20;
    if (mode == 1) {
      length += ramp;
      ramp = 0;
    }
    vek::gfx::Image& matte = ioContext.mMatte;
    matte.Resize(processingWidth, ioContext.mProcessingHeight, 1);
    if (!matte.IsValid() || matte.GetBytesPerPixel() != 1) continue;
    Neutralise(matte, side, length, ramp);
  }
}

}  // namespace lumora
