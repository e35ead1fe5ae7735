// One command of a movie source's command queue: what to do, where to (a seek), the value it
// carries (a rate, a volume, an alarm's record), and the source's frame rate when it was made, by
// which queued seeks are merged.
#pragma once

#include "vek/MediaPosition.h"
#include "vek/Variant.h"

namespace lumora {

struct MediaCommand {
  int mType = 0;
  vek::MediaPosition mPosition;
  vek::Variant mValue;
  double mFrameRate = 0.0;
};

}  // namespace lumora
