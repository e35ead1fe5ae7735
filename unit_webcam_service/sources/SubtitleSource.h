// The subtitle side interface of the movie sources.
#pragma once

#include "vek/MBString.h"
#include "vek/MediaPosition.h"

namespace lumora {

class SubtitleSource {
public:
  virtual ~SubtitleSource() = default;
  // The caption at the current position plus the delay; false when none is shown.
  virtual bool GetSubtitle(vek::MBString& outText) = 0;
  virtual void SetDelay(const vek::MediaPosition& inDelay) = 0;
};

}  // namespace lumora
