// Fades out of a matte the pixels that another matte has called background frame after frame: the
// longer the streak, the more is taken off; a pixel that turns foreground is left alone at once.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <memory>

namespace vek::gfx {

class ConsistentMatteBooster {
public:
  virtual ~ConsistentMatteBooster() = default;
  // Both views are 8-bit, one channel. Each pixel's streak grows by one frame while its decision
  // value is below 128 and ends otherwise; the target is lowered by twice the streak. A target of
  // another size than the decision is left alone (the streaks are kept); a decision of a new size
  // starts every streak again.
  virtual void Apply(const ImageView<vekA>& inDecision, const ImageView<vekA>& ioTarget) = 0;
};

// Null when the allocation fails.
std::unique_ptr<ConsistentMatteBooster> CreateConsistentMatteBooster();

}  // namespace vek::gfx
