// Plain double-precision references of the block costs and correlation measures, written pair by
// pair from their rules, for the suites to compare the pooled and inline code with.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/motion/blocks/IntPair.h"

namespace vek::testing {

struct ReferencePass {
  const gfx::Image* mBlockImage = nullptr;  // holds the block at mOrigin
  gfx::IntPair mOrigin;
  const gfx::Image* mB = nullptr;
  // Weights, when both are given: block pixel (x, y) reads aux A at mAuxOrigin + (x, y).
  const gfx::Image* mAuxA = nullptr;
  const gfx::Image* mAuxB = nullptr;
  gfx::IntPair mAuxOrigin;
  gfx::IntPair mSize;
  gfx::IntPair mCandidate;
  bool mCentre = false;
  gfx::IntPair mLow, mHigh;
  const gfx::Image* mSegment = nullptr;
};

// The fast cost: block row r (from 0) starts its checkerboard at column (r + inRowBase) mod s.
// inFloatProduct forms wA x wB in single precision.
double ReferenceFastCost(const ReferencePass& inPass, int inRowBase, bool inFloatProduct);
// The border-safe cost with the rows of inWorkers bands, each stepped from its own first row.
double ReferenceMarginCost(const ReferencePass& inPass, int inWorkers);
// The segment cost (every pair inside the margins with the centre's label).
double ReferenceSegmentCost(const ReferencePass& inPass);
// (ncc + 1) / 2 of grey values, and the mean per-channel correlation ratio.
double ReferenceCorrelation(const ReferencePass& inPass);
double ReferenceCorrelationRatio(const ReferencePass& inPass);

}  // namespace vek::testing
