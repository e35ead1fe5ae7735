// The shared frame-buffer pool and its conversion thread.
#pragma once

#include "unit_webcam_service/gfx/buffers/FrameConverter.h"
#include "unit_webcam_service/gfx/buffers/SharedBufferImpl.h"
#include "unit_webcam_service/gfx/buffers/SharedBuffers.h"

#include "base/AutoResetEvent.h"

#include "vek/CriticalSection.h"
#include "vek/Thread.h"

#include <atomic>
#include <list>
#include <memory>
#include <set>
#include <vector>

namespace vek::gfx {

class SharedBuffersImpl : public SharedBuffers {
public:
  SharedBuffersImpl(const MBString& inBaseName, bool inGlobal, int32_t inCount, int32_t inDigits, bool inEvents);
  ~SharedBuffersImpl() override;
  SharedBuffersImpl(const SharedBuffersImpl&) = delete;
  SharedBuffersImpl& operator=(const SharedBuffersImpl&) = delete;

  SharedBuffer* Acquire(const ImageDescriptor& inDescriptor, int64_t inSequence, int32_t inKey) override;
  SharedBuffer* FindNewest(const ImageDescriptor& inDescriptor, int32_t inKey) override;
  void ReleaseByIndex(int32_t inIndex) override;
  void ReleaseAllTokens() override;
  void Release(SharedBuffer* inBuffer) override;
  void Stop() override;
  void Restart() override;
  void SetFormats(const ImageDescriptor& inMaster, const std::vector<ImageDescriptor>& inAllowed) override;
  ImageDescriptor GetMasterFormat() override;

  // For inspection: buffers alive, times the new-frame event was signalled, passes the conversion
  // thread has made, whether it runs, and the checkerboard of a size (made and cached on demand).
  size_t GetBufferCount();
  uint64_t GetNewFrameSignalCount() const { return mNewFrameSignals.load(); }
  uint64_t GetConversionPassCount() const { return mConversionPasses.load(); }
  bool IsConversionRunning();
  Image GetCheckerboard(uint32_t inWidth, uint32_t inHeight);

private:
  bool IsAccepted(const ImageDescriptor& inDescriptor) const;
  SharedBufferImpl* AcquireLocked(const ImageDescriptor& inDescriptor, int64_t inSequence, int32_t inKey);
  SharedBufferImpl* FindNewestLocked(const ImageDescriptor& inDescriptor, int32_t inKey);
  SharedBufferImpl* FindByIndexLocked(int32_t inIndex);
  void ReleaseLocked(SharedBufferImpl* inBuffer);
  void DeleteBufferLocked(std::list<SharedBufferImpl*>::iterator inAt);
  void DeleteIdleMarkedLocked();
  void StopConversionThread();
  void ConversionThreadMain();
  void ConvertForStream(const ImageDescriptor& inMaster, const ImageDescriptor& inStream, int32_t inKey);
  void SignalNewFrame();

  MBString mBaseName;
  bool mGlobal;
  int32_t mCount;
  int32_t mDigits;
  int64_t mSequenceCounter = -1;
  bool mStopped = false;
  CriticalSection mLock;
  std::list<SharedBufferImpl*> mBuffers;
  std::list<int32_t> mFreeIndices;
  ImageDescriptor mMasterFormat;
  std::vector<ImageDescriptor> mAllowedFormats;
  bool mEvents;
  Thread mConversionThread{Thread::kInfinite};
  bool mRunning = false;
  std::atomic<bool> mStopRequest{false};
  std::unique_ptr<vek::detail::AutoResetEvent> mNewFrameEvent;
  std::unique_ptr<vek::detail::AutoResetEvent> mFinishedEvent;
  std::vector<Image> mCheckerCache;
  Image mEmptyImage;
  std::set<int32_t> mKeys;

  // Reader uses handed out by FindNewest and not yet given back, per index: a returned token
  // gives back one of these and nothing else.
  std::vector<int32_t> mOutstandingTokens;
  // Serialises SetFormats's start and stop of the conversion thread (the pool lock is not held).
  CriticalSection mThreadLock;
  std::atomic<uint64_t> mNewFrameSignals{0};
  std::atomic<uint64_t> mConversionPasses{0};
  // Used by the conversion thread only.
  FrameConverter mConverter;
};

}  // namespace vek::gfx
