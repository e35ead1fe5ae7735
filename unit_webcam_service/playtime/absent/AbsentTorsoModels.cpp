// The torso family's parts of the torso-from-face templates are not built yet: no template is
// drawn from a face, Bonsai trees add nothing, the colour-distance walk changes nothing and there is
// no landmark tracker.
#include "unit_webcam_service/playtime/core/BonsaiEnsemble.h"
#include "unit_webcam_service/playtime/core/BonsaiLeaf.h"
#include "unit_webcam_service/playtime/core/BonsaiQLeaf.h"
#include "unit_webcam_service/playtime/core/BonsaiSplit.h"
#include "unit_webcam_service/playtime/core/ColourDistance.h"
#include "unit_webcam_service/playtime/core/LandmarkTracker.h"
#include "unit_webcam_service/playtime/core/TorsoFromFace.h"

namespace vek::gfx {

bool TorsoFromFace::Apply(const ImageView<vekBGR>&, Image&, const lumora::PlayTimeRect&, const void*, const Image&) {
  return false;
}

void BonsaiEnsemble::Evaluate(const float*, float*, bool) {}
void BonsaiSplit::EvaluateQuantised(const float*, int32_t*) const {}
void BonsaiSplit::EvaluateFloat(const float*, float*) const {}
void BonsaiLeaf::EvaluateQuantised(const float*, int32_t*) const {}
void BonsaiLeaf::EvaluateFloat(const float*, float*) const {}
void BonsaiQLeaf::EvaluateQuantised(const float*, int32_t*) const {}
void BonsaiQLeaf::EvaluateFloat(const float*, float*) const {}

void PropagateColourDistance(uint8_t*, const uint8_t*, int, int, int, bool) {}

ILandmarkTracker* CreateLandmarkTracker(const uint8_t*, size_t) { return nullptr; }

}  // namespace vek::gfx
