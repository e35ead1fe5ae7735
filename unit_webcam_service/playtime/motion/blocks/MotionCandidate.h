// A displacement candidate of a macro block and the markers that stand in for a missing one. Every
// value at or below -199990 is absent; -199991 says nothing was found, -199997 that the match was
// rejected (ambiguous, or it failed the correlation check).
#pragma once

#include "unit_webcam_service/playtime/motion/blocks/IntPair.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vek::gfx {

inline constexpr double kNoMotion = -199991.0;
inline constexpr double kRejectedMotion = -199997.0;

struct MotionCandidate {
  double x = kNoMotion;
  double y = kNoMotion;
  // Larger is better.
  double score = 0.0;
};

// Written as a negated comparison so that NaN counts as present.
inline bool IsValidMotionValue(double inValue) { return !(inValue <= -199990.0); }
inline bool IsValidMotion(double inX, double inY) { return IsValidMotionValue(inX) && IsValidMotionValue(inY); }
inline bool IsValidMotion(const MotionCandidate& inCandidate) { return IsValidMotion(inCandidate.x, inCandidate.y); }

// a before b when a's score is greater; an unordered comparison (NaN) is not greater.
inline bool CompareScoreDescending(const MotionCandidate& inA, const MotionCandidate& inB) {
  return inA.score > inB.score;
}

// A motion value to whole pixels: half away from zero, in single precision. Saturated (NaN to 0)
// so that a wild candidate makes a far position, not undefined arithmetic.
inline int32_t RoundMotionValue(double inValue) {
  float value = float(inValue);
  if (value > 0.0f) value += 0.5f;
  else if (value < 0.0f) value -= 0.5f;
  if (!(value == value)) return 0;
  constexpr float kLimit = float(1 << 28);
  return int32_t(std::trunc(std::clamp(value, -kLimit, kLimit)));
}
inline IntPair RoundCandidate(const MotionCandidate& inCandidate) {
  return IntPair{RoundMotionValue(inCandidate.x), RoundMotionValue(inCandidate.y)};
}

// Best first. Candidates of equal score keep their order, so the descent breaks ties the same way
// on every run.
void SortCandidates(std::vector<MotionCandidate>& ioCandidates);

}  // namespace vek::gfx
