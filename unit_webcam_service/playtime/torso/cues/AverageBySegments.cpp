#include "unit_webcam_service/playtime/torso/cues/AverageBySegments.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/Segmentation.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vek::gfx {

void AverageBySegments(Image& ioImage, Segmentation& inSegmentation) {
  LabelView labels;
  inSegmentation.GetLabelView(labels);
  const int count = inSegmentation.GetSegmentCount();
  SegmentRecord** records = inSegmentation.GetSegments();
  if (!labels.GetPixels() || !records || count <= 0 || !ioImage.IsValid() || ioImage.GetBytesPerPixel() != 1 ||
      int(ioImage.GetWidth()) != labels.GetWidth() || int(ioImage.GetHeight()) != labels.GetHeight()) {
    return;
  }
  const int width = labels.GetWidth();
  const int height = labels.GetHeight();
  std::vector<uint64_t> sums(size_t(count), 0);
  for (int y = 0; y < height; ++y) {
    const uint16_t* label = reinterpret_cast<const uint16_t*>(labels.GetRow(y));
    const uint8_t* pixel = ioImage.GetRow(y);
    for (int x = 0; x < width; ++x) {
      if (label[x] < count) sums[label[x]] += pixel[x];
    }
  }
  std::vector<uint8_t> means(size_t(count), 0);
  for (int s = 0; s < count; ++s) {
    const int32_t pixels = records[s] ? records[s]->mPixelCount : 0;
    // A record that undercounts its pixels must not wrap the byte.
    if (pixels > 0) means[size_t(s)] = uint8_t(std::min<uint64_t>(sums[size_t(s)] / uint64_t(pixels), 255));
  }
  for (int y = 0; y < height; ++y) {
    const uint16_t* label = reinterpret_cast<const uint16_t*>(labels.GetRow(y));
    uint8_t* pixel = ioImage.GetWritableRow(y);
    for (int x = 0; x < width; ++x) {
      if (label[x] < count) pixel[x] = means[label[x]];
    }
  }
}

}  // namespace vek::gfx
