#include "unit_webcam_service/playtime/depth/estimation/DepthEstimators.h"

#include "unit_webcam_service/playtime/depth/estimation/DepthModelFiles.h"
#include "unit_webcam_service/playtime/depth/estimation/EigenDepth.h"
#include "unit_webcam_service/playtime/depth/estimation/ZenGen.h"

namespace vek::gfx {

namespace {

// Looked for once: a learned model that loads is kept for the life of the process.
ZenGen* LearnedModel() {
  static bool checked = false;
  static ZenGen* model = nullptr;
  if (!checked) {
    checked = true;
    const vek::Path path = DepthModelFilePath("Depth.zengen");
    if (path.Exists()) model = ZenGen::Load(path).release();
  }
  return model;
}

}  // namespace

bool EstimateDepthImage(const Image& inFrame, Image& ioOut, int inMaxComponents) {
  if (ZenGen* model = LearnedModel()) return model->Process(inFrame, ioOut);
  return EstimateEigenDepth(inFrame, ioOut, inMaxComponents);
}

}  // namespace vek::gfx
