// The depth estimators of the depth family are not built yet: no estimator, table or model is
// available, and no depth-camera filter can be made.
#include "unit_webcam_service/playtime/depth/DepthCameraFilter.h"
#include "unit_webcam_service/playtime/depth/DepthEstimators.h"
#include "unit_webcam_service/playtime/depth/FeatureModel.h"
#include "unit_webcam_service/playtime/depth/ZenGen.h"

namespace vek::gfx {

bool EstimateDepthImage(const Image&, Image&, int) { return false; }

bool DepthFromColourY(const Image&, Image& ioOut) {
  if (ioOut.IsValid()) ioOut.Clear();
  return false;
}

void RegisterImageFeatures() {}

struct FeatureModel::State {};

FeatureModel::FeatureModel() = default;
FeatureModel::~FeatureModel() = default;
bool FeatureModel::Load(const vek::Path&) { return false; }
void FeatureModel::SetOptions(int, int) {}
bool FeatureModel::Predict(const Image&, Image&) { return false; }
bool FeatureModel::WantsFullFrame() const { return false; }

std::unique_ptr<ZenGen> ZenGen::Load(const vek::Path&) { return nullptr; }

std::unique_ptr<DepthCameraFilter> CreateDepthCameraFilter() { return nullptr; }

}  // namespace vek::gfx
