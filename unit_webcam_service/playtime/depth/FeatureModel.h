// The "Data.dff" feature model: named image features mapped to a depth image.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/Path.h"

#include <memory>

namespace vek::gfx {

// Registers the named feature extractors, once per process.
void RegisterImageFeatures();

class FeatureModel {
public:
  FeatureModel();
  ~FeatureModel();
  FeatureModel(const FeatureModel&) = delete;
  FeatureModel& operator=(const FeatureModel&) = delete;

  // False when the file is missing or malformed.
  bool Load(const vek::Path& inPath);
  void SetOptions(int inNeighbours, int inSquared);
  // False, out untouched, when the model has no extractor.
  bool Predict(const Image& inImage, Image& ioOut);
  // Whether the extractor wants the stage's input frame at its own size and format.
  bool WantsFullFrame() const;

private:
  struct State;
  std::unique_ptr<State> mState;
};

}  // namespace vek::gfx
