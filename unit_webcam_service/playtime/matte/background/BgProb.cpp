#include "unit_webcam_service/playtime/matte/background/BgProb.h"
#include "unit_webcam_service/playtime/matte/background/BgProbRowKernels.h"

#include <algorithm>
#include <cmath>

namespace vek::gfx {

namespace {

int SquaredDistance(const uint8_t* inA, const uint8_t* inB) {
  int sum = 0;
  for (int k = 0; k < 3; ++k) {
    const int d = int(inA[k]) - int(inB[k]);
    sum += d * d;
  }
  return sum;
}

uint8_t ClampToByte(double inValue) {
  if (!(inValue > 0.0)) return 0;
  if (inValue >= 255.0) return 255;
  return uint8_t(int(inValue));
}

void CopyColour(const BgMode& inMode, uint8_t* outColour) {
  if (outColour == nullptr) return;
  outColour[0] = inMode.mColour[0];
  outColour[1] = inMode.mColour[1];
  outColour[2] = inMode.mColour[2];
}

}  // namespace

void BgProb::Match(const uint8_t* inPixel, uint8_t inMask, uint8_t inGuide, bool inLearn) {
  int matched = -1;
  double best = kMinimumLikelihood;
  double total = kMinimumLikelihood;
  double f = (255.0 - double(inMask)) / 255.0;
  for (int i = 0; i < 2; ++i) {
    BgMode& mode = mModes[i];
    if (mode.mWeight == 0.0f) continue;
    if (mode.mWeight < kForgottenWeight) {
      mode.Clear();
      continue;
    }
    const double exponent = -0.5 * double(SquaredDistance(mode.mColour, inPixel)) / double(mode.mVariance);
    // The row kernels' exp, so a record gives the same bits here as in any row.
    const double v = exponent < kExpCut
                         ? 0.0
                         : LikelihoodExp(exponent) / double(std::sqrt(mode.mVariance)) * double(mode.mWeight);
    if (v > best) {
      best = v;
      matched = i;
    }
    total += v;
  }

  if (matched < 0) {
    // A new mode in the empty slot, else in place of the less background-like one.
    int slot;
    if (mModes[0].mWeight == 0.0f) {
      slot = 0;
    } else if (mModes[1].mWeight == 0.0f) {
      slot = 1;
    } else {
      slot = double(mModes[1].mWeight) * double(mModes[1].mBackgroundness) <=
                     double(mModes[0].mWeight) * double(mModes[0].mBackgroundness)
                 ? 1
                 : 0;
    }
    const BgMode& other = mModes[1 - slot];
    if (other.mWeight != 0.0f) {
      if (inGuide != kNeutralGuide) f = f * (255.0 - double(inGuide) * f) / 255.0;
      f = f * (1.0 - double(other.mWeight) * double(other.mBackgroundness));
    }
    BgMode& mode = mModes[slot];
    for (int k = 0; k < 3; ++k) {
      mode.mColour[k] = inPixel[k];
      mode.mMean[k] = float(inPixel[k]);
    }
    mode.mVariance = kFreshVariance;
    mode.mBackgroundness = float(f);
    mode.mWeight = inLearn && other.mWeight == 0.0f ? 0.9f : 0.1f;
    matched = slot;
  } else {
    BgMode& mode = mModes[matched];
    BgMode& other = mModes[1 - matched];
    if (other.mWeight > 0.0f &&
        double(SquaredDistance(other.mColour, mode.mColour)) < 0.5 * double(mode.mVariance)) {
      // Two modes this close are one colour: keep the matched one with the shared background share.
      mode.mBackgroundness =
          float((double(mode.mBackgroundness) * double(mode.mWeight) +
                 double(other.mBackgroundness) * double(other.mWeight)) /
                (double(mode.mWeight) + double(other.mWeight)));
      other.Clear();
      best = total - kMinimumLikelihood;
    }
    UpdateMode(mode, inPixel, (1.0 - double(other.mBackgroundness) * double(other.mWeight)) * f, best / total);
  }
  mMatched = matched;

  const double sum = double(mModes[0].mWeight) + double(kForgottenWeight) + double(mModes[1].mWeight);
  mModes[0].mWeight = float(double(mModes[0].mWeight) / sum);
  mModes[1].mWeight = float(double(mModes[1].mWeight) / sum);
}

void BgProb::UpdateMode(BgMode& ioMode, const uint8_t* inPixel, double inTarget, double inShare) {
  BgMode& m = ioMode;
  const float q = float(0.1 * inShare) / float(double(m.mWeight) + inShare);
  for (int k = 0; k < 3; ++k) {
    m.mMean[k] = float(double(m.mMean[k]) + double(q) * (double(inPixel[k]) - double(m.mMean[k])));
    m.mColour[k] = ClampToByte(m.mMean[k]);
  }
  const double d2 = double(SquaredDistance(inPixel, m.mColour));
  m.mVariance = float(double(m.mVariance) + 0.05 * (d2 - double(m.mVariance)));
  m.mWeight = float(double(m.mWeight) + double(q) * (inShare - double(m.mWeight)));
  const double gap = inTarget - double(m.mBackgroundness);
  const double step = inTarget > double(m.mBackgroundness) ? 2.5 * double(q) * 0.1 : 0.1 * double(q);
  m.mBackgroundness = float(double(m.mBackgroundness) + step * gap);
}

void BgProb::Decay(float inRate) {
  const float keep = 1.0f - inRate;
  for (BgMode& m : mModes) {
    m.mVariance = keep * m.mVariance + kFreshVariance * inRate;
    m.mBackgroundness += inRate * (1.0f - m.mBackgroundness);
    m.mWeight *= keep;
  }
}

void BgProb::RemapColour(const uint8_t* const* inTables) {
  for (BgMode& m : mModes) {
    if (m.mWeight == 0.0f) continue;
    for (int k = 0; k < 3; ++k) {
      m.mColour[k] = inTables[k][m.mColour[k]];
      m.mMean[k] = float(m.mColour[k]);
    }
  }
}

int BgProb::Dominant() const {
  if (mModes[0].mWeight == 0.0f) return 1;
  if (mModes[1].mWeight == 0.0f) return 0;
  return mModes[0].mBackgroundness < mModes[1].mBackgroundness ? 1 : 0;
}

uint8_t BgProb::LevelOf(float inBackgroundness) { return ClampToByte((1.0 - double(inBackgroundness)) * 255.0); }

uint8_t BgProb::Output(int inViewCode, uint8_t* outColour) const {
  const int dominant = Dominant();
  // Before the first update nothing matched: the dominant mode stands in.
  const BgMode& m = mModes[mMatched >= 0 ? mMatched : dominant];
  switch (inViewCode) {
  case 1:
    CopyColour(mModes[dominant], outColour);
    return Level(mModes[dominant]);
  case 3:
    CopyColour(mModes[1 - dominant], outColour);
    return Level(mModes[1 - dominant]);
  case 4: {
    int second;
    if (mModes[0].mWeight == 0.0f) {
      second = 1;
    } else if (mModes[1].mWeight == 0.0f) {
      second = 0;
    } else {
      second = mModes[1].mBackgroundness <= mModes[0].mBackgroundness ? 1 : 0;
    }
    return Level(mModes[second]);
  }
  case 6:
    return mModes[0].mWeight > 0.0f && mModes[1].mWeight > 0.0f ? 255 : 0;
  case 7:
    return Level(mModes[dominant]);
  case 8:
    return ClampToByte(m.mVariance);
  case 11: {
    const int e = mModes[0].mWeight == 0.0f || mModes[0].mBackgroundness <= mModes[1].mBackgroundness ? 1 : 0;
    if ((mMatched >= 0 ? mMatched : dominant) == e) return 0;
    return uint8_t(std::min(SquaredDistance(mModes[0].mColour, mModes[1].mColour), 255));
  }
  default:
    return Level(m);
  }
}

}  // namespace vek::gfx
