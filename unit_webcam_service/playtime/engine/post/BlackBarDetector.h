// The black-bar detector: finds dark pillarbox bars at the left and right edges of the frame and
// either neutralises them in the matte (the middle level, with a hard edge or a ramp back to the
// matte) or reports their widths. A bar widens only once every detection of the last 20 saw it at
// least that wide, and narrows at once.
#pragma once

#include "unit_webcam_service/playtime/engine/post/BlackBarBase.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {
class Image;
}

namespace lumora {

class BlackBarDetector : public BlackBarBase {
public:
  static constexpr size_t kHistoryLength = 20;
  static constexpr int kLeft = 0;
  static constexpr int kRight = 1;

  BlackBarDetector(const PlayTimeParams& inParams, int inWidth, int inHeight);

  // Empties both histories first.
  PlayTimeProcess* Reconfigure(const PlayTimeParams& inParams, int inWidth, int inHeight) override;
  void Process(PlayTimeContext& ioContext) override;
  // Any mode but 0.
  bool Matches(const PlayTimeParams& inParams) override;

  // Appends a width in full-input pixels to the side's history (the oldest leaves past 20) and
  // returns the smallest width the history holds.
  int PushWidth(int inSide, int inWidth);
  const std::vector<int>& GetHistory(int inSide) const { return mHistory[inSide]; }

private:
  // The peak of one side's histogram: the bar width in full-input pixels and the support (rows).
  struct Peak {
    int64_t mWidth = 0;
    int64_t mSupport = 0;
  };
  Peak FindPeak(const std::vector<int32_t>& inCounts, int inRange, int inFrameWidth, int inInputWidth) const;
  // The side's bar (inLength pixels of the middle level, then a ramp of inRamp) in every row.
  static void Neutralise(vek::gfx::Image& ioMatte, int inSide, int inLength, int inRamp);

  std::vector<int> mHistory[2];
  std::vector<int32_t> mCounts[2];
};

}  // namespace lumora
