// The video renderer at the end of every video stream of a DirectShow source's graph. On the
// graph's streaming thread it turns each sample into an image in a newest-first frame exchange
// (viewing the sample's buffer in place when the upstream filter uses the renderer's own
// allocator, copying it otherwise, or keeping the compressed bytes of an MJPG stream for its
// delivery thread to decode), counts frames and drops, and tells its source of every new frame.
// When the stream is encoded or the source asked for a lower rate than the stream's, a delivery
// thread of its own publishes frames on a clock instead.
//
// Locks: the filter lock (the base class's, shared with the pin and the allocator) is always
// taken before the frame lock, never under it; neither is held while the observer is called.
#pragma once

#include "platform/dshow/CBaseRenderer.h"
#include "platform/dshow/CBaseVideoRenderer.h"
#include "platform/dshow/FilterInterfaces.h"
#include "platform/sync/Handle.h"
#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/TripleBuffer.h"
#include "unit_webcam_service/sources/MovieSource.h"
#include "unit_webcam_service/sources/PinConnectionInfo.h"
#include "unit_webcam_service/win/DSSAllocator.h"
#include "unit_webcam_service/win/DSSVideoInputPin.h"
#include "unit_webcam_service/win/DSSVideoRendererObserver.h"
#include "unit_webcam_service/win/RendererConfig.h"
#include "vek/CriticalSection.h"
#include "vek/Duration.h"
#include "vek/Thread.h"

#include <atomic>
#include <mutex>

namespace vek {
class SmartAllocator;
}

namespace lumora {

template <class T>
class DSSVideoRenderer : public T,
                         public platform::dshow::IVMRWindowlessControl,
                         public platform::dshow::IAMovieSetup {
public:
  static constexpr platform::com::CLSID kClsid = platform::com::MakeGuid("B87BEB7B-8D29-423F-AE4D-6582C10175AC");

  // The observer (not owned) may be null. The count starts at 0, as for every filter.
  DSSVideoRenderer(DSSVideoRendererObserver* inObserver, bool inZeroCopyAllowed, platform::com::HRESULT* outResult);
  ~DSSVideoRenderer() override;

  // IUnknown through the owner.
  platform::com::HRESULT QueryInterface(platform::com::REFIID inIid, void** outObject) override {
    return this->GetOwner()->QueryInterface(inIid, outObject);
  }
  platform::com::ULONG AddRef() override { return this->GetOwner()->AddRef(); }
  platform::com::ULONG Release() override { return this->GetOwner()->Release(); }
  platform::com::HRESULT NonDelegatingQueryInterface(platform::com::REFIID inIid, void** outObject) override;

  // The filter.
  platform::dshow::CBasePin* GetPin(int inIndex) override;
  platform::com::HRESULT CheckMediaType(const platform::dshow::CMediaType* inType) override;
  platform::com::HRESULT SetMediaType(const platform::dshow::CMediaType* inType) override;
  void OnReceiveFirstSample(platform::dshow::IMediaSample* inSample) override;
  platform::com::HRESULT DoRenderSample(platform::dshow::IMediaSample* inSample) override;
  platform::com::HRESULT OnStartStreaming() override;
  platform::com::HRESULT OnStopStreaming() override;

  // IVMRWindowlessControl: fixed answers for graph parts that expect a windowless mixer.
  platform::com::HRESULT GetNativeVideoSize(platform::com::LONG* outWidth, platform::com::LONG* outHeight,
                                            platform::com::LONG* outAspectX, platform::com::LONG* outAspectY) override;
  platform::com::HRESULT GetMinIdealVideoSize(platform::com::LONG*, platform::com::LONG*) override;
  platform::com::HRESULT GetMaxIdealVideoSize(platform::com::LONG*, platform::com::LONG*) override;
  platform::com::HRESULT SetVideoPosition(const platform::com::RECT*, const platform::com::RECT*) override;
  platform::com::HRESULT GetVideoPosition(platform::com::RECT* outSource, platform::com::RECT* outDestination) override;
  platform::com::HRESULT GetAspectRatioMode(platform::com::DWORD* outMode) override;
  platform::com::HRESULT SetAspectRatioMode(platform::com::DWORD) override;
  platform::com::HRESULT SetVideoClippingWindow(void*) override;
  platform::com::HRESULT RepaintVideo(void*, void*) override;
  platform::com::HRESULT DisplayModeChanged() override;
  platform::com::HRESULT GetCurrentImage(platform::com::BYTE**) override;
  platform::com::HRESULT SetBorderColor(platform::com::DWORD) override;
  platform::com::HRESULT GetBorderColor(platform::com::DWORD*) override;
  platform::com::HRESULT SetColorKey(platform::com::DWORD) override;
  platform::com::HRESULT GetColorKey(platform::com::DWORD*) override;
  // IAMovieSetup: the renderer is never registered system-wide (S_FALSE: nothing to do).
  platform::com::HRESULT Register() override;
  platform::com::HRESULT Unregister() override;

  // Configuration (the source's copy). UpdatePacing must follow a change.
  void SetConfig(const RendererConfig& inConfig);
  RendererConfig GetConfig();
  // Decides the delivery frame rate and whether frames are published on a clock; a stream that
  // no longer needs the clock stops its delivery thread.
  void UpdatePacing();
  // Starts the delivery thread once while pacing.
  void StartDeliveryThread();
  bool IsPacing();
  bool IsDeliveryThreadRunning() const { return mDeliveryRunning.load(); }
  double GetStreamFrameRate();
  // The stream's frame rate as the source's timing found it; pacing follows.
  void SetStreamFrameRate(double inRate);
  double GetDeliveryFrameRate();

  // Frames for the source's reader (consumer thread). AcquireLatestFrame takes the newest frame
  // (new or already read) and answers the latest frame number, -1 when there is none;
  // ReleaseLastAcquired ends that claim. GetCurrentFrame gives the frame of the current read slot.
  int AcquireLatestFrame(vek::gfx::Image& outImage);
  void ReleaseLastAcquired();
  bool GetCurrentFrame(vek::gfx::Image& outImage);
  int GetLatestFrameNumber();
  FrameStatistics GetStatistics();

  // The stream, as connected.
  vek::gfx::ImageDescriptor GetOutputLayout();
  vek::gfx::ImageDescriptor GetFirstLayout();
  platform::dshow::CMediaType GetConnectionType();
  // Computes the connection record from the input pin once per media type (its height the
  // visible height when cropping); returns whether it has video information.
  bool UpdateConnectionInfo();
  PinConnectionInfo GetConnectionInfo();
  bool IsConnectionInfoComputed();
  bool IsEncoded();
  bool IsFlipped();
  bool IsInterlaced();
  int GetVisibleHeight();
  int GetCodedHeight();
  void SetForcedPixelAspect(double inAspect);
  double GetForcedPixelAspect();
  // Added to every frame's time stamp to give its position in the media (set on every seek).
  void SetPositionBase(const vek::Duration& inBase);

  // Teardown: refuses every later sample and answers how many are being handled now.
  int RejectSamples();

  // The allocator.
  bool IsZeroCopyAllowed() const { return mZeroCopyAllowed; }
  platform::dshow::IMemAllocator* GetOwnAllocator() { return &mAllocator; }
  bool UsesOwnAllocator();
  int GetOwnAllocatorOutstanding() const { return mAllocator.GetOutstanding(); }
  long GetOwnAllocatorBufferCount() { return mAllocator.GetBufferCount(); }
  void SetAllocatorInUse(platform::dshow::IMemAllocator* inAllocator);
  vek::SmartAllocator* GetBufferPool() const { return mPool; }
  DSSVideoRendererObserver* GetObserver() const { return mObserver; }

  // The delivery thread's parts.
  void DeliveryLoop();
  void DeliveryTick(double inRate);
  bool ArmDeliveryTimer(const platform::sync::Handle& inTimer, double inRate);
  bool DecodeNextFrame();

private:
  void StopDeliveryThread();
  void StoreEncoded(platform::dshow::IMediaSample* inSample, const uint8_t* inBuffer, const vek::Duration& inTime);
  bool StoreInPlace(platform::dshow::IMediaSample* inSample, uint8_t* inBuffer, bool inFieldDropAllowed,
                    const vek::Duration& inTime);
  void StoreCopy(platform::dshow::IMediaSample* inSample, const uint8_t* inBuffer, const vek::Duration& inTime);

  DSSVideoInputPin<T> mInputPin;
  DSSAllocator<T> mAllocator;
  platform::dshow::IMemAllocator* mAllocatorInUse = nullptr;  // weak; under the filter lock
  const bool mZeroCopyAllowed;
  vek::SmartAllocator* mPool = nullptr;
  DSSVideoRendererObserver* const mObserver;

  vek::CriticalSection mFrameLock;
  vek::gfx::ImageDescriptor mOutputLayout;
  vek::gfx::ImageDescriptor mFirstLayout;
  platform::dshow::CMediaType mConnectionType;
  bool mFlip = false;
  vek::gfx::TripleBuffer mDecoded{1};
  vek::gfx::TripleBuffer mEncodedFrames{1};
  long mEncodedLengths[vek::gfx::TripleBuffer::mNumBuffers] = {0, 0, 0};
  bool mEncoded = false;
  int mLastAcquiredSlot = -1;
  int mCurrentReadSlot = -1;
  vek::gfx::Image mCurrentReadImage;  // the frame of the current read slot
  PinConnectionInfo mConnectionInfo;
  bool mConnectionInfoComputed = false;
  int mSamplesRendered = 0;
  int mLatestFrameNumber = 0;
  bool mPacing = false;
  double mForcedPixelAspect = 0.0;
  double mStreamFrameRate = 0.0;
  double mDeliveryFrameRate = 0.0;
  FrameStatistics mStatistics;
  vek::Duration mPreviousSampleTime;
  vek::Duration mPositionBase;
  int mVisibleHeight = 0;
  int mCodedHeight = 0;
  bool mInterlaced = false;
  RendererConfig mConfig;

  // Under the filter lock.
  int mSamplesInProgress = 0;
  bool mRejectSamples = false;

  std::atomic<bool> mStreaming{false};

  // The delivery thread. Start and stop are serialised by mDeliveryControl, which is never taken
  // under the frame lock.
  std::mutex mDeliveryControl;
  vek::Thread mDeliveryThread{vek::Thread::kInfinite};
  platform::sync::Handle mWakeEvent;
  platform::sync::Handle mDoneEvent;
  std::atomic<bool> mStopRequest{false};
  std::atomic<bool> mDeliveryRunning{false};
  double mStartTime = 0.0;  // delivery thread only
  int64_t mFrameIndex = 0;  // delivery thread only
};

}  // namespace lumora
