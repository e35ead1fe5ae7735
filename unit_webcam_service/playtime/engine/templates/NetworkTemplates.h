// What the template stages that run a network on the frame (codes 13 and 14) share: the person
// test on the network's matte and the model stream of the outside tensor library.
#pragma once

#include "unit_webcam_service/playtime/core/MyTfData.h"

namespace lumora {

class PlayTimeContext;

// The outside library reads its model through the same stream as the torso templates' network.
using MyTfData = vek::gfx::MyTfData;

// Allocates the matte at the processing size. True when the stage has a network and the current
// image is the "RGB" frame of that size; otherwise the matte is cleared, as a stage without its
// network leaves it on every frame.
bool BeginNetworkMatte(PlayTimeContext& ioContext, bool inHasNetwork);

// After a network answered: unless already set, the person is valid when more than a tenth of the
// matte is above 128.
void MarkPersonValid(PlayTimeContext& ioContext);

}  // namespace lumora
