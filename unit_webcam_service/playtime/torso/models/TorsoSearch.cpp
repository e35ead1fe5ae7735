// The torso shape search: the start candidates of a frame, and the random search that mutates the
// best shape so far on every worker of the pool, keeping each mutation that lowers the cost.
#include "unit_webcam_service/playtime/torso/models/PointModeller.h"
#include "unit_webcam_service/playtime/torso/models/RelaxedModeller.h"
#include "unit_webcam_service/playtime/torso/models/TorsoImpl.h"
#include "unit_webcam_service/playtime/torso/models/TorsoModeller.h"
#include "unit_webcam_service/playtime/torso/models/TorsoMoves.h"

#include "vek/Atomic.h"
#include "vek/AutoLock.h"
#include "vek/Random.h"

#include <algorithm>

namespace vek::gfx {

template <class Modeller>
void TorsoImpl<Modeller>::MakeCandidates(bool inHaveFace, double inDx, double inDy) {
  if (inHaveFace) mHypothesisCount = mModeller.Candidates(mPreviousModel, mModelValid, inDx, inDy, mHypotheses);
  else if (mModelValid) mHypothesisCount = mModeller.LostFaceCandidates(mPreviousModel, mRespectFace, mHypotheses);
  else mHypothesisCount = 0;
}

template <class Modeller>
void TorsoImpl<Modeller>::SearchCycles(int32_t& outMajor, int32_t& outMinor) const {
  int32_t major = mRansacMajor;
  const int32_t minor = mRansacMinor < mModeller.MinorThreshold() ? 1 : mRansacMinor;
  // Until a shape is trusted the search runs longer, within about 200 iterations.
  if (!mModelValid) {
    major *= mVideoMode ? 10 : 40;
    if (int64_t(minor) * major > 200) major = std::max(mRansacMajor, 200 / minor);
  }
  outMajor = major;
  outMinor = minor;
}

template <class Modeller>
void TorsoImpl<Modeller>::SearchJob(int) {
  int32_t major, minor;
  SearchCycles(major, minor);
  const int32_t iterations = major * minor;
  const bool locking = mWorkerCount > 1;
  const int32_t threshold = mModeller.MinorThreshold();
  CellCounts scratch;
  scratch.Resize(mCellCount);
  SpanList spans;
  Shape shape;
  for (;;) {
    const int32_t g = AtomicIncrement(&mSearchCounter);
    if (g >= iterations) break;
    if (locking) {
      AutoLock lock(mLock);
      shape = mBestModel;
    } else {
      shape = mBestModel;
    }
    double step;
    int32_t choice;
    if (mRansacMinor == 0) {
      step = 0.0;
      choice = Rand15();
    } else if (mRansacMinor < 0) {
      step = UniformRand();
      choice = Rand15();
    } else if (mRansacMinor < threshold) {
      step = UniformRand();
      choice = mRansacMinor;
    } else {
      // Systematic: each cycle runs through the choices, with a step shrinking from 1 to 1 / major.
      choice = g % minor;
      step = double(major - g / minor) / major;
    }
    mModeller.Perturb(shape, step, choice, mRespectFace);
    mModeller.BuildSpans(shape, mWidth, mHeight, spans);
    int shift = -1;
    const double cost = EvaluateShapeCost(spans, scratch, shift);
    // Other workers replace the best shape too: compare and replace under the lock.
    if (locking) mLock.Lock();
    if (cost < mBestCost) {
      mBestModel = shape;
      mBestCost = cost;
      scratch.Exchange(mBestInside);
      mBestIndex = shift;
    }
    if (locking) mLock.Unlock();
  }
}

#define VEK_TORSO_SEARCH(M)                                               \
  template void TorsoImpl<M>::MakeCandidates(bool, double, double);       \
  template void TorsoImpl<M>::SearchCycles(int32_t&, int32_t&) const;     \
  template void TorsoImpl<M>::SearchJob(int);

VEK_TORSO_SEARCH(PointModeller)
VEK_TORSO_SEARCH(RelaxedModeller)
VEK_TORSO_SEARCH(TorsoModeller)

}  // namespace vek::gfx
