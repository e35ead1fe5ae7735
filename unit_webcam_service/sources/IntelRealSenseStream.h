// The colour or the depth stream of the depth camera. The colour stream copies the SDK's picture
// (or its segmented picture) into its slot; the depth stream projects the SDK's 16-bit depth onto
// the colour camera's grid at the size the consumer asks for.
#pragma once

#include "unit_webcam_service/sources/IntelRealSenseBaseStream.h"
#include "unit_webcam_service/sources/ThreadedDepthProjection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::realsense {
class Projection;
}

namespace lumora {

class IntelRealSenseStream : public IntelRealSenseBaseStream {
public:
  enum Kind : int { kColour = 1, kDepth = 2 };

  // inSdkFormat: the SDK's pixel format of the stream; the view size only counts for depth.
  IntelRealSenseStream(int inKind, int32_t inSdkFormat, int inSdkWidth, int inSdkHeight, bool inSegmentation,
                       int inViewWidth, int inViewHeight);
  ~IntelRealSenseStream() override;

  bool Configure(platform::realsense::SenseManager* inManager) override;
  bool SetOutputSize(int inWidth, int inHeight) override;
  bool ProcessFrame(platform::realsense::SenseManager* inManager,
                    platform::realsense::Segmentation* inSegmentation) override;

  int GetKind() const { return mKind; }
  int32_t GetSdkFormat() const { return mSdkFormat; }
  // Frame sets whose image of this stream could not be used (none, unreadable, or of a size other
  // than the stream's); each is dropped and counted as dropped too.
  int GetMisfitFrames() const { return mMisfitFrames.load(); }

private:
  bool CopyColour(platform::realsense::SenseManager* inManager, platform::realsense::Segmentation* inSegmentation,
                  vek::gfx::Image& ioSlot);
  bool ProjectDepth(platform::realsense::SenseManager* inManager, vek::gfx::Image& ioSlot);

  bool mSegmentation;
  int mKind;
  int32_t mSdkFormat;
  int mSdkWidth;
  int mSdkHeight;
  std::vector<float> mUVMap;
  platform::realsense::Projection* mProjection = nullptr;
  std::unique_ptr<ThreadedDepthProjection> mDepthProjection;
  std::atomic<int> mMisfitFrames{0};
};

}  // namespace lumora
