#include "unit_webcam_service/playtime/torso/templates/TemplateModels.h"

#include "unit_webcam_service/playtime/torso/templates/EigenTemplate.h"
#include "unit_webcam_service/playtime/torso/templates/TensorTemplate.h"

#include <cstddef>
#include <cstdint>

namespace vek::gfx {

namespace {

// The trained eigen model and landmark model of the product; none is available to embed.
const uint8_t* const kEigenModel = nullptr;
constexpr size_t kEigenModelSize = 0;
const uint8_t* const kTrackerModel = nullptr;
constexpr size_t kTrackerModelSize = 0;

// Built on first use and kept for the process; used from the processing thread only.
EigenTemplateBase* gModels[3] = {};
ILandmarkTracker* gTracker = nullptr;
bool gTrackerTried = false;

}  // namespace

ILandmarkTracker* GetSharedLandmarkTracker() {
  if (!gTracker && !gTrackerTried) {
    gTrackerTried = true;
    if (kTrackerModel) gTracker = CreateLandmarkTracker(kTrackerModel, kTrackerModelSize);
  }
  return gTracker;
}

EigenTemplateBase* GetTemplateModel(int inKind, const std::string& inLibraryName, const std::string& inModelPath) {
  int entry;
  switch (inKind) {
    case 5:
      entry = 0;
      break;
    case 6:
    case 7:
    case 8:
      entry = 1;
      break;
    case 9:
      entry = 2;
      break;
    default:
      return nullptr;
  }
  EigenTemplateBase*& model = gModels[entry];
  if (model && !model->Matches(inLibraryName, inModelPath)) {
    delete model;
    model = nullptr;
  }
  if (!model) {
    if (entry == 2) {
      model = new TensorTemplate(inLibraryName, inModelPath);
    } else {
      model = new EigenTemplate(kEigenModel, kEigenModelSize, entry == 1);
    }
  }
  return model;
}

}  // namespace vek::gfx
