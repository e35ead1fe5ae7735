#include "unit_webcam_service/playtime/core/FaceDetector.h"

#include <atomic>

namespace vek::gfx {

namespace {
std::atomic<FaceDetectorFactory> gDetector{nullptr};
std::atomic<FaceTrackerFactory> gTracker{nullptr};
}  // namespace

void SetFaceFactories(FaceDetectorFactory inDetector, FaceTrackerFactory inTracker) {
  gDetector.store(inDetector);
  gTracker.store(inTracker);
}

FaceDetector* MakeFaceDetector() {
  const FaceDetectorFactory factory = gDetector.load();
  return factory ? factory() : nullptr;
}

lumora::PlayTimeProcess* MakeFaceTracker(const lumora::PlayTimeParams& inParams) {
  const FaceTrackerFactory factory = gTracker.load();
  return factory ? factory(inParams) : nullptr;
}

}  // namespace vek::gfx
