// A segmentation whose labels the test gives as a function of the pixel; its records hold each
// segment's pixel count, centre (the mean position, truncated) and colour (all zero unless set).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/core/Segmentation.h"
#include "vek/PixelFormat.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vek::gfx::segmenttest {

class FixedSegmentation : public Segmentation {
public:
  FixedSegmentation(int inWidth, int inHeight, int inCount, const std::function<int(int, int)>& inLabel) {
    Set(inWidth, inHeight, inCount, inLabel);
  }
  void Set(int inWidth, int inHeight, int inCount, const std::function<int(int, int)>& inLabel) {
    mLabels = Image(uint32_t(inWidth), uint32_t(inHeight), PixelFormat_UInt16);
    mRecords.assign(size_t(inCount), SegmentRecord{});
    std::vector<int64_t> sx(static_cast<size_t>(inCount)), sy(sx), n(sx);
    for (int y = 0; y < inHeight; ++y) {
      uint16_t* row = reinterpret_cast<uint16_t*>(mLabels.GetWritableRow(y));
      for (int x = 0; x < inWidth; ++x) {
        row[x] = uint16_t(inLabel(x, y));
        sx[row[x]] += x;
        sy[row[x]] += y;
        ++n[row[x]];
      }
    }
    mPointers.clear();
    for (int s = 0; s < inCount; ++s) {
      const size_t i = size_t(s);
      mRecords[i].mX = n[i] ? int32_t(sx[i] / n[i]) : 0;
      mRecords[i].mY = n[i] ? int32_t(sy[i] / n[i]) : 0;
      mRecords[i].mPixelCount = int32_t(n[i]);
      mPointers.push_back(&mRecords[i]);
    }
  }
  void Segment(const ImageView<vekBGR>&, int, bool) override {}
  void SetParams(const Variant&) override {}
  int GetSegmentCount() override { return int(mRecords.size()); }
  LabelView& GetLabelView(LabelView& outView) override {
    outView = LabelView(mLabels);
    return outView;
  }
  Image& GetLabelImage(Image& outImage) override {
    outImage = mLabels;
    return outImage;
  }
  SegmentRecord** GetSegments() override { return mPointers.empty() ? nullptr : mPointers.data(); }
  void DrawDebug(Image&) override {}

  Image mLabels;
  std::vector<SegmentRecord> mRecords;
  std::vector<SegmentRecord*> mPointers;
};

}  // namespace vek::gfx::segmenttest
