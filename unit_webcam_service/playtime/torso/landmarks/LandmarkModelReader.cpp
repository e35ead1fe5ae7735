#include "unit_webcam_service/playtime/torso/landmarks/LandmarkModelStream.h"
#include "unit_webcam_service/playtime/torso/landmarks/LandmarkTracker.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vek::gfx {

namespace {

// Limits for an inflate stream, whose length is not known ahead.
constexpr int32_t kMaxLandmarks = 256;
constexpr int32_t kMaxFeatures = 65536;
constexpr int32_t kMaxTrees = 65536;
constexpr int32_t kMaxLevels = 1000;
// Image k is the input blurred k times: a model asking for more is not one we can serve.
constexpr int32_t kMaxImageIndex = 63;

enum class Magic { kR, kQ, kLowerR, kLowerQ };

bool ReadInt(LandmarkModelStream& ioStream, int32_t& outValue) { return ioStream.ReadBytes(&outValue, 4); }
bool ReadFloat(LandmarkModelStream& ioStream, float& outValue) { return ioStream.ReadBytes(&outValue, 4); }

}  // namespace

bool ReadLandmarkModel(LandmarkTracker& ioTracker, const uint8_t* inBytes, size_t inLength) {
  LandmarkModelStream stream(inBytes, inLength);
  char magicText[5] = {};
  if (!stream.ReadBytes(magicText, 4)) return false;
  Magic magic;
  if (std::strcmp(magicText, "LMTR") == 0) {
    magic = Magic::kR;
  } else if (std::strcmp(magicText, "LMTQ") == 0) {
    magic = Magic::kQ;
  } else if (std::strcmp(magicText, "LMTr") == 0) {
    magic = Magic::kLowerR;
  } else if (std::strcmp(magicText, "LMTq") == 0) {
    magic = Magic::kLowerQ;
  } else {
    std::fputs("Bad magic.\n", stdout);
    return false;
  }
  const bool upper = magic == Magic::kR || magic == Magic::kQ;

  int32_t flags = 0;
  if (!upper && !ReadInt(stream, flags)) return false;
  int32_t landmarks = 0;
  if (!ReadInt(stream, landmarks) || !stream.Holds(landmarks, 8, kMaxLandmarks)) return false;
  float headerStep = 0.0f;
  if (magic == Magic::kQ && !ReadFloat(stream, headerStep)) return false;
  ioTracker.mModelFlags = flags;
  ioTracker.mLandmarkCount = landmarks;
  ioTracker.mMeanShape.resize(size_t(landmarks));
  for (LandmarkPoint& point : ioTracker.mMeanShape) {
    if (!ReadFloat(stream, point.mX) || !ReadFloat(stream, point.mY)) return false;
  }

  int32_t levels = 0;
  // The smallest level record: its feature and tree counts.
  if (!ReadInt(stream, levels)) return false;
  if (levels < 1) {
    ioTracker.mImageCount = 1;
    return true;
  }
  if (!stream.Holds(levels, 8, kMaxLevels)) return false;
  ioTracker.mLevels.resize(size_t(levels));
  int32_t greatestImage = 0;
  for (LandmarkLevel& level : ioTracker.mLevels) {
    level.mLandmarkCount = landmarks;
    level.mStep = headerStep;
    if (magic == Magic::kLowerQ && !ReadFloat(stream, level.mStep)) return false;
    level.mAffine = (flags & 1) != 0;
    level.mMeanShape = &ioTracker.mMeanShape;
    if (upper) {
      std::vector<uint8_t> skipped(8 * size_t(landmarks));
      if (!stream.ReadBytes(skipped.data(), skipped.size())) return false;
    }
    int32_t features = 0;
    if (!ReadInt(stream, features) || !stream.Holds(features, 16, kMaxFeatures)) return false;
    level.mFeatures.resize(size_t(features));
    for (LandmarkPixelFeature& feature : level.mFeatures) {
      if (!ReadInt(stream, feature.mLandmark) || !ReadInt(stream, feature.mImage) || !ReadFloat(stream, feature.mDx) ||
          !ReadFloat(stream, feature.mDy)) {
        return false;
      }
      // The tracker indexes the shape and the image stack with these.
      if (feature.mLandmark < 0 || feature.mLandmark >= landmarks || feature.mImage < 0 ||
          feature.mImage > kMaxImageIndex) {
        return false;
      }
      greatestImage = std::max(greatestImage, feature.mImage);
    }
    int32_t trees = 0;
    const size_t leafBytes = 1 + 2 * size_t(landmarks) * (level.mStep == 0.0f ? 4 : 1);
    if (!ReadInt(stream, trees) || !stream.Holds(trees, leafBytes, kMaxTrees)) return false;
    level.mTrees.reserve(size_t(trees));
    for (int32_t t = 0; t < trees; ++t) {
      std::unique_ptr<TreeRegressorNode> tree(stream.ReadTree(landmarks, level.mStep, features));
      // Data that ends inside a tree is a damaged model, not one with empty leaves.
      if (!tree) return false;
      level.mTrees.push_back(std::move(tree));
    }
  }
  ioTracker.mImageCount = greatestImage + 1;
  return true;
}

}  // namespace vek::gfx
