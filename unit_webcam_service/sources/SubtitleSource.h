// The subtitle side interface of the movie sources.
#pragma once

#include "vek/MBString.h"
#include "vek/MediaPosition.h"

namespace lumora {

class SubtitleSource {
public:
  virtual ~SubtitleSource() = default;
  // The text shown at the position (plus the offset); false when none.
  virtual bool GetSubtitle(const vek::MediaPosition& inPosition, vek::MBString& outText) = 0;
  virtual void SetSubtitleOffset(const vek::MediaPosition& inOffset) = 0;
};

}  // namespace lumora
