// The decoded samples of one video stream, waiting for the presentation clock. The queue asks its
// client for samples only while it has free places, makes the due sample the current frame and
// announces it, asks for a wake-up at the next sample's time, and lends the current frame to
// readers as an image that points into the sample's locked buffer.
//
// Every state change happens under the queue's lock; the client is called with the lock released
// (an AutoUnlock over the AutoLock, taken back explicitly after the call). Images handed out hold
// their surface's pixels for as long as they live, so a newer sample never pulls them away from a
// reader; the queue's own loans (ReadCurrent to ReleaseRead) are matched lock for lock.
#pragma once

#include "platform/com/ComPtr.h"
#include "unit_webcam_service/gfx/image/IImageSurface.h"
#include "unit_webcam_service/sources/MovieSource.h"
#include "unit_webcam_service/win/SampleQueueClient.h"
#include "vek/CriticalSection.h"
#include "vek/Duration.h"

#include <optional>
#include <vector>

namespace lumora {

class SampleQueue {
public:
  static constexpr int kDefaultCapacity = 4;

  // The client must outlive the queue or be cleared by Stop first.
  explicit SampleQueue(SampleQueueClient* inClient, int inCapacity = kDefaultCapacity);
  SampleQueue(const SampleQueue&) = delete;
  SampleQueue& operator=(const SampleQueue&) = delete;
  virtual ~SampleQueue();

  // Takes a sample delivered against a request: false when none was outstanding (the sample is
  // marked unrequested), the queue is stopped or full, or there is no surface. A sample taken while
  // not prerolling is presented at once when due.
  bool Push(vek::gfx::IImageSurface* inSurface, const vek::Duration& inTime, bool inPrerolling);
  // Presents the sample that is due at the clock's time (or at inTime when that is later) and asks
  // for a wake-up at the next one.
  void Update(std::optional<vek::Duration> inTime = std::nullopt);
  // Starts taking samples from inStart (negative: from where it is, without a flush).
  void Start(const vek::Duration& inStart, bool inScrubbing);
  // Lets go of every waiting sample and the statistics; the current frame stays readable.
  void Flush();
  // The end of the stream: no more client calls, nothing held.
  void Stop();
  int GetCount();

  // The current frame for a reader, held by the queue until ReleaseRead or the next read; its
  // sequence number, or -1 (and no image) without one. Counts shown and not-shown frames.
  int ReadCurrent(vek::gfx::Image& outImage);
  void ReleaseRead();
  // The current frame without counting it; whether it is a valid picture.
  bool GetCurrentImage(vek::gfx::Image& outImage);

  int GetCurrentSequence();
  FrameStatistics GetStatistics();
  // Whether a sample arrived that nobody asked for.
  bool HasUnrequestedSample();

private:
  using SurfacePtr = platform::com::ComPtr<vek::gfx::IImageSurface>;
  struct Entry {
    SurfacePtr mSurface;
    vek::Duration mTime;
    int mSequence = -1;
  };

  void DropOlder();
  void RequestSamples(bool inScrubStep);
  void FlushLocked();
  void ReleaseReadLocked();

  SampleQueueClient* mClient;
  std::vector<Entry> mEntries;
  const int mCapacity;
  vek::Duration mLastStart{vek::Duration::kSeconds, -1.0};
  vek::Duration mScheduled{vek::Duration::kSeconds, -1.0};
  Entry mCurrent;
  int mLastReadSequence = -1;
  int mNextSequence = 0;
  SurfacePtr mReadSurface;
  int mOutstanding = 0;
  bool mUnrequested = false;
  FrameStatistics mStatistics;
  bool mScrubbing = false;
  bool mStarted = false;
  vek::CriticalSection mLock;
};

}  // namespace lumora
