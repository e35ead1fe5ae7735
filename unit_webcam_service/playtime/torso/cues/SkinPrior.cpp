#include "unit_webcam_service/playtime/torso/cues/SkinPrior.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vek::gfx {

namespace {

// Damping by R level: very dark reds are rarely skin; level 30 is cleared while 31 keeps a little.
constexpr std::array<double, kSkinCubeLevels> kDampingByRedLevel = {
    0.2, 0.2, 0.2, 0.2, 0.3, 0.4, 0.6, 0.8,  // 0..7
    1,   1,   1,   1,   1,   1,   1,   1,    // 8..15
    1,   1,   1,   1,   1,   1,   1,   1,    // 16..23
    1,   1,   1,   1,   0.75, 0.5, 0, 0.15};  // 24..31

// The skin model: mass by R level rises linearly to level 27 and falls to nothing two levels
// later; across G and B a round Gaussian centred on the locus, clipped at 255.
constexpr double kPeakScale = 500.0;
constexpr double kSpread = 2.6;
constexpr double kLocusSlope = 0.6;
constexpr double kGreenAtRed20 = 14.4;
constexpr double kBlueAtRed20 = 12.1;
constexpr int kRedPeakLevel = 27;
constexpr double kRedFall = 2.0;

struct DampedPrior {
  std::array<uint8_t, kSkinCubeCells> mCells;
  DampedPrior() {
    MakeSkinPriorModel(mCells.data());
    DampSkinPrior(mCells.data());
  }
};

}  // namespace

void MakeSkinPriorModel(uint8_t* outCells) {
  for (int r = 0; r < kSkinCubeLevels; ++r) {
    const double mass = r <= kRedPeakLevel ? double(r) / kRedPeakLevel
                                           : std::max(0.0, 1.0 - (r - kRedPeakLevel) / kRedFall);
    const double greenCentre = kGreenAtRed20 + kLocusSlope * (r - 20);
    const double blueCentre = kBlueAtRed20 + kLocusSlope * (r - 20);
    for (int g = 0; g < kSkinCubeLevels; ++g) {
      for (int b = 0; b < kSkinCubeLevels; ++b) {
        const double dg = g - greenCentre, db = b - blueCentre;
        const double value = kPeakScale * mass * std::exp(-0.5 * (dg * dg + db * db) / (kSpread * kSpread));
        outCells[(r * kSkinCubeLevels + g) * kSkinCubeLevels + b] = uint8_t(std::min(255.0, value));
      }
    }
  }
}

void DampSkinPrior(uint8_t* ioCells) {
  for (int r = 0; r < kSkinCubeLevels; ++r) {
    uint8_t* level = ioCells + r * kSkinCubeLevels * kSkinCubeLevels;
    for (int i = 0; i < kSkinCubeLevels * kSkinCubeLevels; ++i)
      level[i] = uint8_t(int(level[i] * kDampingByRedLevel[size_t(r)]));
  }
}

const uint8_t* GetSkinPrior() {
  // Built once; the only write to shared state, done before any detector reads it.
  static const DampedPrior prior;
  return prior.mCells.data();
}

}  // namespace vek::gfx
