// The "Data.dff" feature model: a named feature vector of a frame mapped to a small depth image by
// an input transform, one global linear map or local maps of the nearest k-means clusters blended
// by inverse distance, and an output transform.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/depth/estimation/ImageFeatures.h"

#include "vek/Path.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace vek::gfx {

class FeatureModel {
public:
  FeatureModel();
  ~FeatureModel();
  FeatureModel(const FeatureModel&) = delete;
  FeatureModel& operator=(const FeatureModel&) = delete;

  void Reset();
  // False when the file is missing or malformed; an unknown feature name still loads.
  bool Load(const vek::Path& inPath);
  // The same from the stream's position; a model whose sizes do not chain from the input
  // transform to at least width x height outputs is refused.
  bool Read(FILE* inStream);
  void SetOptions(int inNeighbours, int inSquared);
  // The regression of a feature vector; always true.
  bool Evaluate(const std::vector<double>& inFeatures, std::vector<double>& outValues) const;
  // False, out untouched, when the model has no extractor.
  bool Predict(const Image& inImage, Image& ioOut);
  // Whether the extractor wants the stage's input frame at its own size and format.
  bool WantsFullFrame() const;

private:
  struct State;
  std::unique_ptr<State> mState;
};

}  // namespace vek::gfx
