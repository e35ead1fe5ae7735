// A displacement candidate of a macro block and the markers that stand in for a missing one. Every
// value at or below -199990 is absent; -199991 says nothing was found, -199997 that the match was
// rejected (ambiguous, or it failed the correlation check).
#pragma once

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

// Best first. Candidates of equal score keep their order, so the descent breaks ties the same way
// on every run.
void SortCandidates(std::vector<MotionCandidate>& ioCandidates);

}  // namespace vek::gfx
