// The learned torso templates shared by every torso-from-face object, made on first need: the eigen
// model without landmarks (kind 5), the same model with landmarks (kinds 6, 7 and 8), the tensor
// network (kind 9), and the landmark tracker the eigen model follows faces with.
//
// No trained model ships: the embedded eigen and tracker models are empty, so the eigen entries are
// invalid and the torso-from-face objects fall back to their masks.
#pragma once

#include "unit_webcam_service/playtime/torso/templates/EigenTemplateBase.h"
#include "unit_webcam_service/playtime/torso/landmarks/ILandmarkTracker.h"

#include <string>

namespace vek::gfx {

// The model of a template kind, or null for kinds other than 5 to 9. A tensor model made for other
// names is made again.
EigenTemplateBase* GetTemplateModel(int inKind, const std::string& inLibraryName, const std::string& inModelPath);

// The process's landmark tracker, or null when its model does not load.
ILandmarkTracker* GetSharedLandmarkTracker();

}  // namespace vek::gfx
