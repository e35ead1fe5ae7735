// One stream of the depth camera as the source keeps it: its frame layout, a newest-first triple
// buffer the capture thread writes and the consumer reads, and the counters of what came and what
// was read. The operations a concrete stream overrides answer here as a stream that does nothing.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/gfx/image/TripleBuffer.h"
#include "unit_webcam_service/sources/MovieSource.h"
#include "vek/CriticalSection.h"

namespace platform::realsense {
class SenseManager;
class Segmentation;
}  // namespace platform::realsense

namespace lumora {

class IntelRealSenseBaseStream {
public:
  IntelRealSenseBaseStream() = default;
  virtual ~IntelRealSenseBaseStream();
  IntelRealSenseBaseStream(const IntelRealSenseBaseStream&) = delete;
  IntelRealSenseBaseStream& operator=(const IntelRealSenseBaseStream&) = delete;

  // After the camera opened.
  virtual bool Configure(platform::realsense::SenseManager* inManager);
  virtual bool SetOutputSize(int inWidth, int inHeight);
  // Copies the acquired frame set's image of this stream into a write slot; true when it did.
  virtual bool ProcessFrame(platform::realsense::SenseManager* inManager,
                            platform::realsense::Segmentation* inSegmentation);

  // The consumer's side. Takes the newest frame for reading (a held one is given back first);
  // false when there is none yet. outFrameNumber: the frames written so far.
  bool ReadNewest(vek::gfx::Image& outImage, int& outFrameNumber);
  void ReleaseRead();
  // A copy of the frame held for reading; false when none is held.
  bool CopyLastRead(vek::gfx::Image& outImage);
  int GetFrameNumber();
  FrameStatistics GetStatistics();
  const vek::gfx::ImageDescriptor& GetLayout() const { return mLayout; }

protected:
  // A frame that could not be written: counted as dropped.
  void CountDropped();
  // A frame written into its slot.
  void CountWritten();

  vek::CriticalSection mLock;  // for streams that need one of their own
  vek::CriticalSection mStatisticsLock;
  vek::gfx::ImageDescriptor mLayout;
  vek::gfx::TripleBuffer mBuffer{1};
  int mReadSlot = -1;
  int mLastReadSlot = -1;
  vek::gfx::Image mReadImage;  // the image of the held slot, under the statistics lock
  int mFrameNumber = 0;
  int mFramesRead = 0;
  FrameStatistics mStatistics;
};

}  // namespace lumora
