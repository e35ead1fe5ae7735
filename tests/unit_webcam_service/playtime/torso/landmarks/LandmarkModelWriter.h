// Landmark models written by the tests in any of the four block layouts, plain or gzip-compressed.
#pragma once

#include "tests/unit_webcam_service/playtime/torso/templates/TorsoModelBytes.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vek::testing {

struct LandmarkTestFeature {
  int32_t mLandmark;
  int32_t mImage;
  float mDx;
  float mDy;
};

// A node: a split when it has two children, else a leaf of 2N offsets in shape units.
struct LandmarkTestTree {
  int32_t mA = 0;
  int32_t mB = 0;
  int32_t mThreshold = 0;
  std::vector<LandmarkTestTree> mChildren;
  std::vector<float> mLeaf;
};

struct LandmarkTestLevel {
  float mStep = 0.0f;  // byte leaves for the "Q" and "q" layouts
  std::vector<LandmarkTestFeature> mFeatures;
  std::vector<LandmarkTestTree> mTrees;
};

struct LandmarkTestModel {
  int32_t mFlags = 0;
  std::vector<float> mMean;  // x, y per point
  std::vector<LandmarkTestLevel> mLevels;
};

inline void WriteLandmarkTree(ModelBytes& ioBytes, const LandmarkTestTree& inTree, float inStep) {
  if (inTree.mChildren.size() == 2) {
    ioBytes.Byte(1).Int(inTree.mA).Int(inTree.mB).Int(inTree.mThreshold);
    WriteLandmarkTree(ioBytes, inTree.mChildren[0], inStep);
    WriteLandmarkTree(ioBytes, inTree.mChildren[1], inStep);
    return;
  }
  ioBytes.Byte(0);
  for (const float value : inTree.mLeaf) {
    if (inStep == 0.0f) {
      ioBytes.Float(value);
    } else {
      ioBytes.Byte(uint8_t(int8_t(std::lround(value / inStep))));
    }
  }
}

// inMagic is "LMTR", "LMTQ", "LMTr" or "LMTq"; the upper-case layouts carry no flags and take the
// first level's step for every level.
inline ModelBytes WriteLandmarkModel(const LandmarkTestModel& inModel, const char* inMagic) {
  const bool upper = inMagic[3] == 'R' || inMagic[3] == 'Q';
  const bool bytes = inMagic[3] == 'Q' || inMagic[3] == 'q';
  const int32_t points = int32_t(inModel.mMean.size() / 2);
  ModelBytes out;
  out.Text(inMagic);
  if (!upper) out.Int(inModel.mFlags);
  out.Int(points);
  const float headerStep = inModel.mLevels.empty() ? 0.0f : inModel.mLevels[0].mStep;
  if (inMagic[3] == 'Q') out.Float(headerStep);
  out.Floats(inModel.mMean);
  out.Int(int32_t(inModel.mLevels.size()));
  for (const LandmarkTestLevel& level : inModel.mLevels) {
    const float step = !bytes ? 0.0f : upper ? headerStep : level.mStep;
    if (inMagic[3] == 'q') out.Float(step);
    if (upper) {
      for (int32_t i = 0; i < 8 * points; ++i) out.Byte(0xA5);
    }
    out.Int(int32_t(level.mFeatures.size()));
    for (const LandmarkTestFeature& f : level.mFeatures) out.Int(f.mLandmark).Int(f.mImage).Float(f.mDx).Float(f.mDy);
    out.Int(int32_t(level.mTrees.size()));
    for (const LandmarkTestTree& tree : level.mTrees) WriteLandmarkTree(out, tree, step);
  }
  return out;
}

inline std::string Gzip(const std::string& inBytes) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(inBytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(inBytes.data()));
  z.avail_in = uInt(inBytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace vek::testing
