#include "unit_webcam_service/playtime/matte/background/BgCounter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vek::gfx {

namespace {

int L1(const uint8_t* inA, const uint8_t* inB) {
  return std::abs(int(inA[0]) - int(inB[0])) + std::abs(int(inA[1]) - int(inB[1])) +
         std::abs(int(inA[2]) - int(inB[2]));
}

// Truncated toward zero, then limited to a byte.
uint8_t Clamp(float inValue) {
  if (!(inValue > 0.0f)) return 0;
  if (inValue >= 255.0f) return 255;
  return uint8_t(int(inValue));
}

float SortKey(const BgCodeword& inCodeword) { return std::max(inCodeword.mGuideLevel, 0.0f) + 1.0f; }

}  // namespace

void BgCodeword::Clear() {
  mMean[0] = mMean[1] = mMean[2] = 0.0f;
  mMaskLevel = 0.0f;
  mGuideLevel = 255.0f;
  mTolerance = 4.0f;
  mWeight = 0.0f;
}

void BgCounter::Observe(const uint8_t* inPixel) { Match(inPixel, false, 0, 0); }

void BgCounter::Learn(const uint8_t* inPixel, uint8_t inMask, uint8_t inGuide) {
  Match(inPixel, true, inMask, inGuide);
}

void BgCounter::Match(const uint8_t* inPixel, bool inLearn, uint8_t inMask, uint8_t inGuide) {
  // The heaviest matching codeword wins, the later one on equal weight.
  int matched = -1;
  float required = 1.0f;
  for (int k = 0; k < 4; ++k) {
    const BgCodeword& codeword = mCodewords[k];
    if (!(codeword.mWeight >= required)) continue;
    const int distance = L1(codeword.mColour, inPixel) - int(2.0f * codeword.mTolerance);
    if (std::max(distance, 0) < kMatchDistance) {
      matched = k;
      required = codeword.mWeight;
    }
  }
  if (inLearn) {
    for (int k = 0; k < 4; ++k) {
      BgCodeword& codeword = mCodewords[k];
      if (k == matched || codeword.mGuideLevel < float(inGuide) || codeword.mWeight == 0.0f) continue;
      codeword.mWeight -= 1.0f;
      if (codeword.mWeight < 1.0f) codeword.mWeight = 0.0f;
    }
  }
  if (matched < 0) {
    matched = 3;
    for (int k = 0; k < 3; ++k) {
      if (mCodewords[k].mWeight < 1.0f) {
        matched = k;
        break;
      }
    }
    mCodewords[matched].Clear();
  }
  UpdateCodeword(mCodewords[matched], inPixel, inMask, inGuide, inLearn);

  // Stable insertion sort by weight / (guide level + 1), largest first, compared by products.
  for (int n = 1; n < 4; ++n) {
    for (int j = n; j > 0; --j) {
      const BgCodeword& before = mCodewords[j - 1];
      const BgCodeword& here = mCodewords[j];
      if (!(SortKey(before) * here.mWeight > SortKey(here) * before.mWeight)) break;
      std::swap(mCodewords[j - 1], mCodewords[j]);
      if (matched == j) {
        matched = j - 1;
      } else if (matched == j - 1) {
        matched = j;
      }
    }
  }
  mMatched = matched;
}

void BgCounter::UpdateCodeword(BgCodeword& ioCodeword, const uint8_t* inPixel, uint8_t inMask, uint8_t inGuide,
                               bool inTracking) {
  BgCodeword& c = ioCodeword;
  const float a = float(inMask);
  const float g = float(inGuide);
  if (c.mWeight < 1.0f) {
    for (int k = 0; k < 3; ++k) {
      c.mMean[k] = float(inPixel[k]);
      c.mColour[k] = inPixel[k];
    }
    c.mMaskLevel = inTracking ? a : 0.0f;
    c.mGuideLevel = inTracking ? g : 255.0f;
    c.mTolerance = 4.0f;
    c.mWeight = kHitWeight;
    return;
  }
  const float distance = float(L1(c.mColour, inPixel));
  if (c.mWeight < kMatureWeight) {
    const float weight = c.mWeight + kHitWeight;
    const float r = 1.0f - kHitWeight / weight;
    for (int k = 0; k < 3; ++k) c.mMean[k] += r * (float(inPixel[k]) - c.mMean[k]);
    if (inTracking) {
      if (c.mMaskLevel <= a) {
        c.mMaskLevel += r * (a - c.mMaskLevel);
      } else {
        c.mMaskLevel = a;
      }
      if (c.mGuideLevel <= g) {
        c.mGuideLevel += 0.025f * (g - c.mGuideLevel);
      } else {
        c.mGuideLevel = g;
      }
    }
    if (c.mGuideLevel >= kForegroundGuide) {
      c.mTolerance *= r;
    } else {
      c.mTolerance += r * (distance - c.mTolerance);
      if (c.mTolerance > kYoungToleranceCap) c.mTolerance = kYoungToleranceCap;
    }
    c.mWeight = weight;
  } else {
    for (int k = 0; k < 3; ++k) c.mMean[k] += 0.1f * (float(inPixel[k]) - c.mMean[k]);
    if (inTracking) {
      if (c.mMaskLevel <= a) {
        c.mMaskLevel += 0.1f * (a - c.mMaskLevel);
      } else {
        c.mMaskLevel = a;
      }
      if (c.mGuideLevel <= g) {
        c.mGuideLevel += 0.025f * (g - c.mGuideLevel);
      } else {
        c.mGuideLevel = g;
      }
    }
    if (c.mWeight < (inTracking ? kWeightCapLearning : kWeightCapObserving)) c.mWeight += kHitWeight;
    if (c.mGuideLevel >= kForegroundGuide) {
      c.mTolerance *= 0.95f;
    } else {
      c.mTolerance += 0.1f * (distance - c.mTolerance);
    }
  }
  for (int k = 0; k < 3; ++k) c.mColour[k] = Clamp(c.mMean[k]);
}

void BgCounter::Decay(float inRate) {
  const float keep = 1.0f - inRate;
  for (BgCodeword& c : mCodewords) {
    c.mTolerance = keep * c.mTolerance + 4.0f * inRate;
    c.mGuideLevel += inRate * (255.0f - c.mGuideLevel);
    c.mWeight *= keep;
  }
}

void BgCounter::RemapColour(const uint8_t* const* inTables) {
  for (BgCodeword& c : mCodewords) {
    if (!(c.mWeight > 0.0f)) continue;
    float jump = 0.0f;
    for (int k = 0; k < 3; ++k) {
      c.mColour[k] = inTables[k][c.mColour[k]];
      jump += std::abs(c.mMean[k] - float(c.mColour[k]));
    }
    if (c.mWeight > 10.0f && jump > 40.0f) {
      c.mWeight = 10.0f;
      c.mTolerance = 4.0f;
    }
    for (int k = 0; k < 3; ++k) c.mMean[k] = float(c.mColour[k]);
  }
}

uint8_t BgCounter::MaskLevelOf() const {
  const BgCodeword& b = mCodewords[mMatched];
  if (mMatched == 0) return Clamp(b.mMaskLevel);
  return std::max(Clamp(b.mMaskLevel), uint8_t(b.mWeight <= kHitWeight ? 192 : 224));
}

uint8_t BgCounter::Output(int inViewCode, bool inAlternative, uint8_t* outColour) const {
  const BgCodeword& first = mCodewords[0];
  const BgCodeword& b = mCodewords[mMatched];
  switch (inViewCode) {
  case 1:
    if (outColour != nullptr) {
      if (first.mGuideLevel <= 128.0f) {
        outColour[0] = first.mColour[0];
        outColour[1] = first.mColour[1];
        outColour[2] = first.mColour[2];
      } else {
        outColour[0] = 0;
        outColour[1] = 255;
        outColour[2] = 128;
      }
    }
    return Clamp(255.0f - first.mGuideLevel);
  case 3:
    if (outColour != nullptr) {
      outColour[0] = b.mColour[0];
      outColour[1] = b.mColour[1];
      outColour[2] = b.mColour[2];
    }
    return MaskLevelOf();
  case 4:
    return Clamp(b.mGuideLevel);
  case 5:
    return Clamp(b.mMaskLevel);
  case 6: {
    int live = 0;
    for (const BgCodeword& c : mCodewords) live += c.mWeight >= 1.0f ? 1 : 0;
    // No live codeword gives -85, which wraps to 171 as a byte.
    return uint8_t((live * 255 - 255) / 3);
  }
  case 7:
    return Clamp(first.mGuideLevel);
  case 8:
    return Clamp(4.0f * first.mTolerance);
  case 11:
    return mMatched == 0 ? 0 : uint8_t(std::min(L1(b.mColour, first.mColour), 255));
  case 12:
    return std::max(Clamp(b.mGuideLevel), Clamp(b.mMaskLevel));
  default:
    break;
  }
  if (inAlternative) {
    if (mMatched == 0 || b.mGuideLevel < 128.0f) return Clamp(b.mMaskLevel);
    return 255;
  }
  if (mMatched == 0) {
    if (Clamp(b.mMaskLevel) < 128) return 0;
    return first.mGuideLevel < 128.0f ? 128 : 192;
  }
  return std::max(Clamp(b.mMaskLevel), uint8_t(b.mWeight <= kHitWeight ? 192 : 224));
}

}  // namespace vek::gfx
