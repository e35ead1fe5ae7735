// The segment blobber: a fixed table of segments and a label map whose 32-bit pixels hold the
// segment index (low half) and the pixel's distance to it (high half).
#pragma once

#include "unit_webcam_service/playtime/depth/cleanup/SegmentBlob.h"
#include "unit_webcam_service/playtime/depth/cleanup/SegmentBlobber.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

class SegmentBlobberImpl : public SegmentBlobber {
public:
  static constexpr int32_t kMaxSegments = 8192;
  // A pixel farther than this from every seed so far starts a new one.
  static constexpr uint32_t kSeedDistance = 512;
  static constexpr int32_t kSeedHalfBox = 32;
  static constexpr int32_t kBoxMargin = 4;
  static constexpr int kSmoothIterations = 16;
  static constexpr int32_t kSoftLimit = 1024;

  SegmentBlobberImpl();
  ~SegmentBlobberImpl() override;

  bool GetSegments(const Image& inFrame, float inChange) override;
  bool UpdateSegmentDepths(const Image& inDepth) override;
  bool UltraSmoothDepths() override;
  bool GetHardDepthImage(const Image& inFrame, Image& ioOut) override;
  bool GetSoftDepthImage(const Image& inFrame, Image& ioOut) override;

  // Inspection.
  int32_t GetCount() const { return mCount; }
  const SegmentBlob& GetSegment(int32_t inIndex) const { return mSegments[inIndex]; }
  const Image& GetLabelMap() const { return mLabels; }

private:
  void SeedSegments(const Image& inFrame);
  void UpdateSegments(const Image& inFrame);
  // Every pixel of the box nearer to segment s than its stored distance takes s.
  void ClaimBox(const Image& inFrame, int32_t inSegment, int32_t inX0, int32_t inY0, int32_t inX1, int32_t inY1);

  std::unique_ptr<SegmentBlob[]> mSegments;
  int32_t mCount = 0;
  Image mLabels;
  // The soft image's per-pixel sums and weights, kept so each frame does not fault in new pages.
  std::vector<int32_t> mSoftSums;
  std::vector<int32_t> mSoftWeights;
  std::vector<uint8_t> mSoftPlanes;
};

}  // namespace vek::gfx
