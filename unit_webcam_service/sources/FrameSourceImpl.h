// The frame-source base that adds the first view of the frame as RGB.
#pragma once

#include "unit_webcam_service/sources/FrameSourceBaseImpl.h"

namespace lumora {

class FrameSourceImpl : public FrameSourceBaseImpl {
public:
  explicit FrameSourceImpl(const SourceURI& inLocator) : FrameSourceBaseImpl(inLocator) {}

  // The frame as RGB; for a frame of several packed views, the first view (shared, not copied).
  bool GetFrameRGB(vek::gfx::Image& outImage) override;
};

}  // namespace lumora
