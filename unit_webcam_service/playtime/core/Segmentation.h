// A superpixel segmentation: a 16-bit label image of a colour picture and one record per segment.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/playtime/core/Weighter.h"

#include <cstdint>

namespace vek {
class Variant;
}

namespace vek::gfx {

class Image;

// Labels are 16-bit; 0xFFFF marks a pixel no segment has claimed, so 65535 segments at most.
using LabelView = ImageView<uint16_t>;
inline constexpr int32_t kMaxSegmentLabels = 65535;

class Segmentation {
public:
  virtual ~Segmentation() = default;
  // Segments a 3-byte picture of the construction size into inCount segments; inContinuous when
  // it follows the previous frame of the same stream. A count of 0 or less does nothing.
  virtual void Segment(const ImageView<vekBGR>& inImage, int inCount, bool inContinuous) = 0;
  // Reads the settings of the "Custom" map; missing keys take their defaults.
  virtual void SetParams(const Variant& inSettings) = 0;
  virtual int GetSegmentCount() = 0;
  // The label image of the last Segment, as a view (the empty view when there is none).
  virtual LabelView& GetLabelView(LabelView& outView) = 0;
  // The label image, sharing its pixels.
  virtual Image& GetLabelImage(Image& outImage) = 0;
  // GetSegmentCount pointers to the records, or null without records; valid until a Segment
  // changes the count.
  virtual SegmentRecord** GetSegments() = 0;
  // The debug picture of the last Segment, as "RGB" of the construction size.
  virtual void DrawDebug(Image& ioImage) = 0;
};

}  // namespace vek::gfx
