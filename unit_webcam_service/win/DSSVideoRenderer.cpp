#include "unit_webcam_service/win/DSSVideoRenderer.h"

#include "platform/dshow/DShowCodes.h"
#include "platform/ks/KsMedia.h"
#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/WaitableTimers.h"
#include "platform/sync/Waits.h"
#include "unit_webcam_service/gfx/image/VideoMediaTypes.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/win/DirectShowGraphHelpers.h"
#include "vek/AutoLock.h"
#include "vek/Diagnostics.h"
#include "vek/ProfileScope.h"
#include "vek/Profiler.h"
#include "vek/SmartAllocator.h"
#include "vek/TimerQueue.h"
#include "vek/VirtualCallback.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace lumora {

using namespace platform::com;
using namespace platform::dshow;
using platform::ks::VIDEOINFOHEADER;
using platform::ks::VIDEOINFOHEADER2;
using vek::AutoLock;
using vek::gfx::Image;
using vek::gfx::ImageDescriptor;

namespace {

constexpr int kPoolMaximum = 10;
constexpr int kDecodeAttempts = 5;

vek::Duration Seconds(double inSeconds) { return vek::Duration(vek::Duration::kSeconds, inSeconds); }

bool IsBobOrWeave(const AM_MEDIA_TYPE& inType) {
  if (inType.formattype != platform::ks::FORMAT_VideoInfo2 || inType.pbFormat == nullptr ||
      inType.cbFormat < sizeof(VIDEOINFOHEADER2))
    return false;
  VIDEOINFOHEADER2 info;
  std::memcpy(&info, inType.pbFormat, sizeof info);
  const DWORD flags = AMINTERLACE_IsInterlaced | AMINTERLACE_DisplayModeBobOrWeave;
  return (info.dwInterlaceFlags & flags) == flags;
}

bool SourceRectBottom(const AM_MEDIA_TYPE& inType, int& outBottom) {
  if (inType.pbFormat == nullptr) return false;
  if (inType.formattype == platform::ks::FORMAT_VideoInfo && inType.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    VIDEOINFOHEADER info;
    std::memcpy(&info, inType.pbFormat, sizeof info);
    outBottom = info.rcSource.bottom;
    return true;
  }
  if (inType.formattype == platform::ks::FORMAT_VideoInfo2 && inType.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    VIDEOINFOHEADER2 info;
    std::memcpy(&info, inType.pbFormat, sizeof info);
    outBottom = info.rcSource.bottom;
    return true;
  }
  return false;
}

bool IsValidLayout(const ImageDescriptor& inLayout) {
  return inLayout.mWidth > 0 && inLayout.mHeight > 0 && inLayout.mFormat != vek::gfx::PixelFormat_Unknown &&
         inLayout.mStride > 0 && inLayout.mPixelAspect >= 0.0;
}

// Our 4:2:0 layouts halve the stride and the rows for the chroma planes, while an upstream filter
// rounds an odd width or height up for them: such a frame would be read with its chroma in the
// wrong place or past its end. Refusing the type lets the graph connect an RGB one instead.
bool LayoutHoldsFrame(const ImageDescriptor& inLayout) {
  switch (inLayout.mFormat) {
    case vek::gfx::PixelFormat_YV12:
    case vek::gfx::PixelFormat_I420:
    case vek::gfx::PixelFormat_NV12: return inLayout.mWidth % 2 == 0 && inLayout.mHeight % 2 == 0;
    default: return true;
  }
}

int PlaneCount(int32_t inFormat) {
  switch (inFormat) {
    case vek::gfx::PixelFormat_YV12:
    case vek::gfx::PixelFormat_I420:
    case vek::gfx::PixelFormat_I422:
    case vek::gfx::PixelFormat_I444: return 3;
    case vek::gfx::PixelFormat_NV12: return 2;
    default: return 1;
  }
}

// Where plane inPlane starts, counted from plane 0, in a buffer of the layout (planes in memory
// order: YV12 keeps V before U).
int64_t PlaneOffset(const ImageDescriptor& inLayout, int inPlane) {
  if (inPlane == 0) return 0;
  const bool vFirst = inLayout.mFormat == vek::gfx::PixelFormat_YV12;
  const bool second = inPlane == 2;
  const uint32_t offset = (vFirst != second) ? inLayout.GetVOffset() : inLayout.GetUOffset();
  return int64_t(offset) - int64_t(inLayout.mOffset);
}

}  // namespace

template <class T>
DSSVideoRenderer<T>::DSSVideoRenderer(DSSVideoRendererObserver* inObserver, bool inZeroCopyAllowed, HRESULT* outResult)
    : T(kClsid, "DSS Video Renderer", nullptr, outResult),
      mInputPin(this, this->InterfaceLock(), outResult),
      mAllocator(this, this->InterfaceLock()),
      mZeroCopyAllowed(inZeroCopyAllowed),
      mPool(vek::SmartAllocator::Create(kPoolMaximum, 0, 0)),
      mObserver(inObserver) {
  this->m_pInputPin = &mInputPin;
  mOutputLayout.mPixelAspect = 1.0;
  mStatistics.Reset();
  const bool events = platform::sync::CreateEvent(mWakeEvent, platform::sync::EventReset::Auto, false) ==
                          platform::sync::kSuccess &&
                      platform::sync::CreateEvent(mDoneEvent, platform::sync::EventReset::Auto, false) ==
                          platform::sync::kSuccess;
  if (!events && outResult != nullptr) *outResult = E_OUTOFMEMORY;
}

template <class T>
DSSVideoRenderer<T>::~DSSVideoRenderer() {
  StopDeliveryThread();
  this->m_pInputPin = nullptr;
  // Frames still viewing pool buffers keep the pool alive after this.
  if (mPool != nullptr) mPool->Release();
}

template <class T>
HRESULT DSSVideoRenderer<T>::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IVMRWindowlessControl) return GetInterface(static_cast<IVMRWindowlessControl*>(this), outObject);
  if (inIid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), outObject);
  // IQualProp and IQualityControl come from the video renderer base, IMediaSeeking and the
  // filter's own interfaces from the renderer base.
  return T::NonDelegatingQueryInterface(inIid, outObject);
}

template <class T>
CBasePin* DSSVideoRenderer<T>::GetPin(int inIndex) {
  // The constructor named the pin; writing it here again would race with the streaming thread's
  // reads of it.
  if (inIndex != 0) return nullptr;
  return &mInputPin;
}

template <class T>
HRESULT DSSVideoRenderer<T>::CheckMediaType(const CMediaType* inType) {
  if (inType == nullptr) return E_FAIL;
  if (!(inType->formattype == platform::ks::FORMAT_VideoInfo || inType->formattype == platform::ks::FORMAT_VideoInfo2))
    return E_FAIL;
  bool alphaValid = false;
  const int32_t format = vek::gfx::PixelFormatFromMediaType(*inType, alphaValid);
  const RendererConfig config = GetConfig();
  if (!config.FormatAllowed(format)) return E_FAIL;
  ImageDescriptor layout;
  vek::gfx::DescribeVideoMediaType(layout, *inType, 1.0);
  if (!LayoutHoldsFrame(layout)) return E_FAIL;
  if (!config.WidthRequested() && !config.HeightRequested() && !config.FpsRequested()) return S_OK;
  return config.SizeMatches(layout.mWidth, layout.mHeight) ? S_OK : E_FAIL;
}

template <class T>
HRESULT DSSVideoRenderer<T>::SetMediaType(const CMediaType* inType) {
  bool updatePacing = false;
  bool valid = false;
  {
    AutoLock lock(mFrameLock);
    mConnectionInfoComputed = false;
    if (inType == nullptr) return E_FAIL;
    mConnectionType = *inType;
    const double rememberedAspect = mOutputLayout.mPixelAspect;

    ImageDescriptor layout;
    vek::gfx::DescribeVideoMediaType(layout, *inType, 0.0);
    mEncoded = vek::gfx::PixelFormatIsEncoded(layout.mFormat);
    valid = IsValidLayout(layout);
    mFlip = layout.mBottomUp != 0;
    layout.mBottomUp = 0;  // frames leave the renderer top-down
    if (std::fabs(layout.mPixelAspect) < 1e-6) layout.mPixelAspect = rememberedAspect;
    if (mForcedPixelAspect > 1e-6) layout.mPixelAspect = mForcedPixelAspect;

    int bottom = 0;
    mVisibleHeight = SourceRectBottom(*inType, bottom) ? bottom : 0;
    mCodedHeight = 0;
    // Encoders pad 1080-line video to 1088 coded lines; the pixel aspect they state then
    // describes the coded frame.
    if ((mVisibleHeight == 0 || mVisibleHeight >= int64_t(layout.mHeight)) && layout.mHeight == 1088 &&
        std::fabs(layout.mPixelAspect - 1.0) >= 1e-6) {
      mVisibleHeight = 1080;
      mCodedHeight = 1088;
      layout.mPixelAspect = 1.0;
    }
    mInterlaced = IsBobOrWeave(*inType);
    if (mVisibleHeight > 0 && mVisibleHeight < int64_t(layout.mHeight)) layout.mHeight = uint32_t(mVisibleHeight);
    mOutputLayout = layout;
    if (!IsValidLayout(mFirstLayout)) mFirstLayout = mOutputLayout;

    const VIDEOINFOHEADER* info = nullptr;
    const VIDEOINFOHEADER2* info2 = nullptr;
    if (GetVideoInfoHeaders(inType, &info, &info2)) {
      const REFERENCE_TIME perFrame = info != nullptr ? info->AvgTimePerFrame : info2->AvgTimePerFrame;
      mStreamFrameRate = perFrame > 0 ? 1e7 / double(perFrame) : 0.0;
      updatePacing = true;
    }
  }
  if (updatePacing) UpdatePacing();
  return valid ? S_OK : E_FAIL;
}

template <class T>
void DSSVideoRenderer<T>::OnReceiveFirstSample(IMediaSample* inSample) {
  // A paused graph shows its first frame.
  DoRenderSample(inSample);
}

template <class T>
HRESULT DSSVideoRenderer<T>::OnStartStreaming() {
  mStreaming = true;
  return T::OnStartStreaming();
}

template <class T>
HRESULT DSSVideoRenderer<T>::OnStopStreaming() {
  mStreaming = false;
  return T::OnStopStreaming();
}

template <class T>
HRESULT DSSVideoRenderer<T>::DoRenderSample(IMediaSample* inSample) {
  vek::ProfileScope scope("DoRenderSample");
  if (inSample == nullptr) return E_FAIL;
  {
    CAutoLock lock(*this->InterfaceLock());
    if (mRejectSamples) return VFW_E_SAMPLE_REJECTED;
    ++mSamplesInProgress;
  }

  vek::Duration time;
  BYTE* buffer = nullptr;
  inSample->GetPointer(&buffer);
  if (buffer != nullptr) {
    bool interlaced = false;
    bool encoded = false;
    double streamRate = 0.0;
    ImageDescriptor first;
    {
      AutoLock lock(mFrameLock);
      interlaced = mInterlaced;
      encoded = mEncoded;
      streamRate = mStreamFrameRate;
      first = mFirstLayout;
    }

    AM_MEDIA_TYPE* sampleType = nullptr;
    if (inSample->GetMediaType(&sampleType) == S_OK && sampleType != nullptr) {
      if (IsBobOrWeave(*sampleType)) {
        AutoLock lock(mFrameLock);
        mInterlaced = interlaced = true;
      }
      ImageDescriptor typeLayout;
      vek::gfx::DescribeVideoMediaType(typeLayout, *sampleType, 0.0);
      const uint32_t bytes = vek::gfx::GetImageDataSize(typeLayout.mFormat, uint32_t(typeLayout.mStride),
                                                        typeLayout.mHeight);
      typeLayout.mBottomUp = 0;
      const bool sameAsFirst = typeLayout.mWidth == first.mWidth && typeLayout.mHeight == first.mHeight &&
                               typeLayout.mFormat == first.mFormat && typeLayout.mStride == first.mStride;
      platform::ks::DeleteMediaType(sampleType);
      if (long(bytes) != inSample->GetActualDataLength() && !sameAsFirst && !encoded) {
        CAutoLock lock(*this->InterfaceLock());
        --mSamplesInProgress;
        return VFW_E_SAMPLE_REJECTED;
      }
    }

    bool fieldDropAllowed = false;
    if (interlaced) {
      IMediaSample2* sample2 = nullptr;
      if (SUCCEEDED(inSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
        AM_SAMPLE2_PROPERTIES properties{};
        if (SUCCEEDED(sample2->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties))) &&
            (properties.dwTypeSpecificFlags & AM_VIDEO_FLAG_WEAVE) == 0)
          fieldDropAllowed = true;
        sample2->Release();
      }
    }

    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    if (inSample->GetTime(&start, &end) == S_OK) {
      double seconds = double(start) / 1e7;
      // A sample stamped with (almost) no length marks the end of its frame.
      if (streamRate > 0.0 && (double(end - start) / 1e7) * streamRate < 0.1) seconds = double(end) / 1e7 - 1.0 / streamRate;
      time = Seconds(seconds);
    }

    bool ownAllocator = false;
    {
      CAutoLock lock(*this->InterfaceLock());
      ownAllocator = mAllocatorInUse != nullptr && mAllocatorInUse == static_cast<IMemAllocator*>(&mAllocator);
    }
    if (encoded) {
      StoreEncoded(inSample, buffer, time);
    } else if (!ownAllocator || !StoreInPlace(inSample, buffer, fieldDropAllowed, time)) {
      StoreCopy(inSample, buffer, time);
    }
  }

  {
    CAutoLock lock(*this->InterfaceLock());
    --mSamplesInProgress;
  }
  bool publish = false;
  bool startDelivery = false;
  {
    AutoLock lock(mFrameLock);
    if (mPreviousSampleTime.GetSeconds() > time.GetSeconds()) {
      mStatistics.Reset();
    } else if (mStreamFrameRate > 1e-6) {
      const int gap = int((time.GetSeconds() - mPreviousSampleTime.GetSeconds()) * mStreamFrameRate + 0.5);
      if (gap > 0) mStatistics.mDropped += gap - 1;
      if (gap > 1) ++mStatistics.mDropEvents;
    }
    ++mStatistics.mReceived;
    mPreviousSampleTime = time;
    ++mSamplesRendered;
    if (mPacing) {
      startDelivery = !mDeliveryRunning.load();
    } else {
      mLatestFrameNumber = mSamplesRendered;
      publish = true;
    }
  }
  if (startDelivery) StartDeliveryThread();
  if (publish && mObserver != nullptr) mObserver->OnNewFrame();
  return S_OK;
}

template <class T>
void DSSVideoRenderer<T>::StoreEncoded(IMediaSample* inSample, const uint8_t* inBuffer, const vek::Duration& inTime) {
  ImageDescriptor layout;
  {
    AutoLock lock(mFrameLock);
    mOutputLayout.mStride = inSample->GetSize();  // the layout keeps the largest sample size
    layout = mOutputLayout;
  }
  Image slotImage;
  const int slot = mEncodedFrames.AcquireWrite(layout, slotImage, false);
  if (slot < 0) return;
  const long length = inSample->GetActualDataLength();
  if (length >= 0 && int64_t(slotImage.GetDescriptor().GetDataSize()) >= length && slotImage.IsValid()) {
    std::memcpy(slotImage.GetWritablePixels(), inBuffer, size_t(length));
    AutoLock lock(mFrameLock);
    mEncodedLengths[slot] = length;
  } else {
    vek::DebugPrint("DoRenderSample encoded sample, actual length bigger than size\n");
  }
  mEncodedFrames.SetTime(slot, inTime);
  slotImage.Reset();
  mEncodedFrames.Release(slot);
}

template <class T>
bool DSSVideoRenderer<T>::StoreInPlace(IMediaSample* inSample, uint8_t* inBuffer, bool inFieldDropAllowed,
                                       const vek::Duration& inTime) {
  ImageDescriptor layout;
  int codedHeight = 0;
  int visibleHeight = 0;
  {
    AutoLock lock(mFrameLock);
    layout = mOutputLayout;
    codedHeight = mCodedHeight;
    visibleHeight = mVisibleHeight;
  }
  ImageDescriptor full = layout;
  if (codedHeight > 0) full.mHeight = uint32_t(codedHeight);
  // The sample's buffer must hold the whole layout before an image may view it.
  const int64_t needed = int64_t(full.GetDataSize64());
  if (!full.IsValid() || inSample->GetSize() < needed || inSample->GetActualDataLength() < needed) return false;

  Image image;
  if (codedHeight > 0) {
    const Image coded(full, inBuffer, vek::gfx::ImageDataKind_Shared, mPool);
    image = Image(coded, vek::Rect{0, 0, int32_t(full.mWidth), visibleHeight});
  } else if (inFieldDropAllowed && mObserver != nullptr && mObserver->MayDropField()) {
    ImageDescriptor field = layout;
    field.mHeight = layout.mHeight / 2;
    field.mStride = layout.mStride * 2;
    field.mPixelAspect = layout.mPixelAspect / 2.0;
    image = Image(field, inBuffer, vek::gfx::ImageDataKind_Shared, mPool);
  } else {
    image = Image(layout, inBuffer, vek::gfx::ImageDataKind_Shared, mPool);
  }
  if (image.IsValid()) mDecoded.Push(image, inTime);  // a full exchange drops the frame
  return true;
}

template <class T>
void DSSVideoRenderer<T>::StoreCopy(IMediaSample* inSample, const uint8_t* inBuffer, const vek::Duration& inTime) {
  ImageDescriptor layout;
  int codedHeight = 0;
  bool flip = false;
  {
    AutoLock lock(mFrameLock);
    layout = mOutputLayout;
    codedHeight = mCodedHeight;
    flip = mFlip;
  }
  Image slotImage;
  const int slot = mDecoded.AcquireWrite(layout, slotImage, false);
  if (slot < 0) return;
  // The sample's planes follow its coded height, which a cropped layout no longer shows.
  ImageDescriptor source = layout;
  if (codedHeight > 0) source.mHeight = uint32_t(codedHeight);
  const int64_t needed = std::max<int64_t>(int64_t(slotImage.GetDescriptor().GetDataSize64()), int64_t(source.GetDataSize64()));
  if (slotImage.IsValid() &&
      VerifyCondition(inSample->GetActualDataLength() >= needed, __FILE__, __LINE__,
                           "sampleLength >= receiveIm.NumBytes()")) {
    vek::ProfileScope copyScope("Copy Buffer");
    const int planes = PlaneCount(layout.mFormat);
    for (int p = 0; p < planes; ++p) {
      ImageDescriptor plane;
      uint8_t* pixels = nullptr;
      if (!slotImage.GetPlane(p, plane, pixels) || pixels == nullptr) continue;
      const uint8_t* from = inBuffer + PlaneOffset(source, p);
      const size_t rowBytes = size_t(plane.mWidth) * size_t(std::abs(vek::gfx::GetBytesPerPixel(plane.mFormat)));
      const int rows = int(plane.mHeight);
      const int64_t stride = plane.mStride;
      if (!flip && int64_t(rowBytes) == stride) {
        std::memcpy(pixels, from, rowBytes * size_t(rows));  // rows without gaps: one block
        continue;
      }
      for (int j = 0; j < rows; ++j)
        std::memcpy(pixels + int64_t(j) * stride, from + stride * (flip ? rows - 1 - j : j), rowBytes);
    }
  }
  mDecoded.SetTime(slot, inTime);
  slotImage.Reset();
  mDecoded.Release(slot);
}

// IVMRWindowlessControl

template <class T>
HRESULT DSSVideoRenderer<T>::GetNativeVideoSize(LONG* outWidth, LONG* outHeight, LONG* outAspectX, LONG* outAspectY) {
  if (outWidth != nullptr) *outWidth = 720;
  if (outHeight != nullptr) *outHeight = 480;
  if (outAspectX != nullptr) *outAspectX = 1;
  if (outAspectY != nullptr) *outAspectY = 1;
  return S_OK;
}

template <class T>
HRESULT DSSVideoRenderer<T>::GetVideoPosition(RECT* outSource, RECT* outDestination) {
  const RECT whole{0, 0, 720, 480};
  if (outSource != nullptr) *outSource = whole;
  if (outDestination != nullptr) *outDestination = whole;
  return S_OK;
}

template <class T>
HRESULT DSSVideoRenderer<T>::GetAspectRatioMode(DWORD* outMode) {
  if (outMode != nullptr) *outMode = 0;
  return S_OK;
}

template <class T> HRESULT DSSVideoRenderer<T>::GetMinIdealVideoSize(LONG*, LONG*) { return E_NOTIMPL; }
template <class T> HRESULT DSSVideoRenderer<T>::GetMaxIdealVideoSize(LONG*, LONG*) { return E_NOTIMPL; }
template <class T> HRESULT DSSVideoRenderer<T>::SetVideoPosition(const RECT*, const RECT*) { return E_NOTIMPL; }
template <class T> HRESULT DSSVideoRenderer<T>::SetAspectRatioMode(DWORD) { return E_NOTIMPL; }
template <class T> HRESULT DSSVideoRenderer<T>::SetVideoClippingWindow(void*) { return E_NOTIMPL; }
template <class T> HRESULT DSSVideoRenderer<T>::RepaintVideo(void*, void*) { return E_NOTIMPL; }
template <class T> HRESULT DSSVideoRenderer<T>::DisplayModeChanged() { return E_NOTIMPL; }
template <class T> HRESULT DSSVideoRenderer<T>::GetCurrentImage(BYTE**) { return E_NOTIMPL; }
template <class T> HRESULT DSSVideoRenderer<T>::SetBorderColor(DWORD) { return E_NOTIMPL; }
template <class T> HRESULT DSSVideoRenderer<T>::GetBorderColor(DWORD*) { return E_NOTIMPL; }
template <class T> HRESULT DSSVideoRenderer<T>::SetColorKey(DWORD) { return E_NOTIMPL; }
template <class T> HRESULT DSSVideoRenderer<T>::GetColorKey(DWORD*) { return E_NOTIMPL; }
template <class T> HRESULT DSSVideoRenderer<T>::Register() { return S_FALSE; }
template <class T> HRESULT DSSVideoRenderer<T>::Unregister() { return S_FALSE; }

// Configuration and pacing

template <class T>
void DSSVideoRenderer<T>::SetConfig(const RendererConfig& inConfig) {
  AutoLock lock(mFrameLock);
  mConfig = inConfig;
}

template <class T>
RendererConfig DSSVideoRenderer<T>::GetConfig() {
  AutoLock lock(mFrameLock);
  return mConfig;
}

template <class T>
void DSSVideoRenderer<T>::UpdatePacing() {
  bool wake = false;
  bool stop = false;
  {
    AutoLock lock(mFrameLock);
    if (mStreamFrameRate < 0.001) return;
    const double previous = mDeliveryFrameRate;
    if (mConfig.FpsRequested()) {
      mDeliveryFrameRate = mConfig.mFps;
      if (mConfig.mFps < mStreamFrameRate - 0.01) mPacing = true;
      else mPacing = false;  // the request no longer asks for a lower rate
    } else {
      mDeliveryFrameRate = mStreamFrameRate;
      mPacing = false;
    }
    if (mEncoded) mPacing = true;
    const bool running = mDeliveryRunning.load();
    wake = mPacing && running && std::fabs(mDeliveryFrameRate - previous) > 1e-6;
    stop = !mPacing && running;
  }
  if (wake) platform::sync::SetEvent(mWakeEvent);
  if (stop) StopDeliveryThread();
}

template <class T>
void DSSVideoRenderer<T>::StartDeliveryThread() {
  std::lock_guard control(mDeliveryControl);
  if (mDeliveryRunning.load()) return;
  {
    AutoLock lock(mFrameLock);
    if (!mPacing) return;
  }
  mDeliveryThread.Wait(vek::Thread::kInfinite);  // an earlier run has ended; join it
  mStopRequest = false;
  mDeliveryRunning = true;
  auto body = std::make_unique<vek::MemberCallback<DSSVideoRenderer<T>, void>>(this, &DSSVideoRenderer<T>::DeliveryLoop);
  if (!mDeliveryThread.Start(std::move(body), vek::Thread::kNormal)) mDeliveryRunning = false;
}

template <class T>
void DSSVideoRenderer<T>::StopDeliveryThread() {
  std::lock_guard control(mDeliveryControl);
  if (!mDeliveryRunning.load()) return;
  mStopRequest = true;
  platform::sync::SetEvent(mWakeEvent);
  if (platform::sync::WaitForOne(mDoneEvent, platform::sync::kInfinite) == platform::sync::kWaitObject0)
    mStopRequest = false;
  mDeliveryThread.Wait(vek::Thread::kInfinite);
}

template <class T>
bool DSSVideoRenderer<T>::IsPacing() {
  AutoLock lock(mFrameLock);
  return mPacing;
}

template <class T>
double DSSVideoRenderer<T>::GetStreamFrameRate() {
  AutoLock lock(mFrameLock);
  return mStreamFrameRate;
}

template <class T>
void DSSVideoRenderer<T>::SetStreamFrameRate(double inRate) {
  {
    AutoLock lock(mFrameLock);
    mStreamFrameRate = inRate;
  }
  UpdatePacing();
}

template <class T>
double DSSVideoRenderer<T>::GetDeliveryFrameRate() {
  AutoLock lock(mFrameLock);
  return mDeliveryFrameRate;
}

template <class T>
void DSSVideoRenderer<T>::DeliveryLoop() {
  platform::sync::Handle timer;
  platform::sync::CreateWaitableTimer(timer, false);
  vek::Profiler::RegisterThread("DSS Delivery Thread", vek::GetCurrentThreadId());
  bool restart = true;
  double rate = 0.0;
  while (!mStopRequest.load()) {
    if (restart) {
      {
        AutoLock lock(mFrameLock);
        rate = mDeliveryFrameRate;
      }
      // Half a period after now, so the first tick finds the sample that started the thread.
      mStartTime = vek::TimerQueue::Now() + (rate > 0.0 ? (1000.0 / rate) * 0.5 : 0.0);
    }
    DeliveryTick(rate);
    uint32_t result = platform::sync::kWaitTimeout;
    if (ArmDeliveryTimer(timer, rate))
      result = platform::sync::WaitForAny({&mWakeEvent, &timer}, platform::sync::kInfinite);
    else
      result = platform::sync::WaitForOne(mWakeEvent, 0);
    restart = result == platform::sync::kWaitObject0;
  }
  platform::sync::CancelWaitableTimer(timer);
  timer = platform::sync::Handle();
  mDeliveryRunning = false;
  platform::sync::SetEvent(mDoneEvent);
}

template <class T>
void DSSVideoRenderer<T>::DeliveryTick(double inRate) {
  mFrameIndex = int64_t((vek::TimerQueue::Now() - mStartTime) / 1000.0 * inRate + 0.499);
  bool encoded = false;
  {
    AutoLock lock(mFrameLock);
    encoded = mEncoded;
  }
  if (encoded) {
    if (!DecodeNextFrame()) return;
    AutoLock lock(mFrameLock);
    ++mLatestFrameNumber;
  } else {
    AutoLock lock(mFrameLock);
    mLatestFrameNumber = mSamplesRendered;
  }
  if (mObserver != nullptr) mObserver->OnNewFrame();
}

template <class T>
bool DSSVideoRenderer<T>::ArmDeliveryTimer(const platform::sync::Handle& inTimer, double inRate) {
  if (inRate <= 0.0) return false;
  const double due = (double(mFrameIndex) * 1000.0 + 1000.0) / inRate + mStartTime - vek::TimerQueue::Now();
  if (due <= 0.0) return false;  // the next tick is late already
  const int64_t relative = -std::max<int64_t>(1, int64_t(due * 10000.0));
  return platform::sync::SetWaitableTimer(inTimer, relative, 0) == platform::sync::kSuccess;
}

template <class T>
bool DSSVideoRenderer<T>::DecodeNextFrame() {
  for (int attempt = 0; attempt < kDecodeAttempts; ++attempt) {
    bool decoded = false;
    {
      vek::ProfileScope scope("DecodeFrame");
      Image encoded;
      const int slot = mEncodedFrames.AcquireRead(encoded, true);
      if (slot >= 0) {
        long length = 0;
        {
          AutoLock lock(mFrameLock);
          length = mEncodedLengths[slot];
        }
        // The slot's storage holds the largest sample; the decoder sees only this one's bytes.
        ImageDescriptor bytes = encoded.GetDescriptor();
        bytes.mStride = int32_t(length);
        Image view;
        if (length > 0 && encoded.GetPixels() != nullptr)
          view = Image(bytes, const_cast<uint8_t*>(encoded.GetPixels()), vek::gfx::ImageDataKind_Dumb);
        Image picture;
        vek::gfx::ImageLoadOptions options;
        // The decoded picture is new storage of its own: the exchange takes it as it is rather
        // than copying its bytes into a slot.
        if (view.IsValid() && vek::gfx::DecodeEncoded(view, picture, options) && picture.IsValid())
          decoded = mDecoded.Push(picture, mEncodedFrames.GetTime(slot));
        view.Reset();
        encoded.Reset();
        mEncodedFrames.Release(slot);
      }
    }
    if (decoded) return true;
    if (!mStreaming.load() || mStopRequest.load()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Frames for the reader

template <class T>
int DSSVideoRenderer<T>::AcquireLatestFrame(Image& outImage) {
  // The stream time comes first: the filter lock is never taken under the frame lock.
  REFERENCE_TIME streamTime = 0;
  const bool hasStreamTime = this->StreamTime(streamTime) == S_OK;
  AutoLock lock(mFrameLock);
  Image image;
  const int slot = mDecoded.AcquireRead(image, false);
  mLastAcquiredSlot = slot;
  if (slot < 0) return -1;
  if (slot != mCurrentReadSlot) {
    ++mStatistics.mRead;
    mStatistics.mSkippedByReader = mStatistics.mReceived - mStatistics.mRead;
    mStatistics.mReadSlotTime = mDecoded.GetTime(slot);
    mCurrentReadSlot = slot;
    const double position = mPositionBase.GetSeconds() + mStatistics.mReadSlotTime.GetSeconds();
    mStatistics.mReadPosition = Seconds(position);
    mStatistics.mReadFrameNumber = int(std::floor(position * mStreamFrameRate + 0.5));
    if (hasStreamTime) mStatistics.mStreamTimeAtRead = streamTime;
  }
  mCurrentReadImage = image;
  outImage = image;
  return mLatestFrameNumber;
}

template <class T>
void DSSVideoRenderer<T>::ReleaseLastAcquired() {
  AutoLock lock(mFrameLock);
  if (mLastAcquiredSlot >= 0) mDecoded.Release(mLastAcquiredSlot);
  mLastAcquiredSlot = -1;
}

template <class T>
bool DSSVideoRenderer<T>::GetCurrentFrame(Image& outImage) {
  AutoLock lock(mFrameLock);
  if (mCurrentReadSlot < 0 || mCurrentReadSlot >= vek::gfx::TripleBuffer::mNumBuffers) return false;
  outImage = mCurrentReadImage;
  return IsValidLayout(outImage.GetDescriptor());
}

template <class T>
int DSSVideoRenderer<T>::GetLatestFrameNumber() {
  AutoLock lock(mFrameLock);
  return mLatestFrameNumber;
}

template <class T>
FrameStatistics DSSVideoRenderer<T>::GetStatistics() {
  AutoLock lock(mFrameLock);
  return mStatistics;
}

// The stream

template <class T>
ImageDescriptor DSSVideoRenderer<T>::GetOutputLayout() {
  AutoLock lock(mFrameLock);
  return mOutputLayout;
}

template <class T>
ImageDescriptor DSSVideoRenderer<T>::GetFirstLayout() {
  AutoLock lock(mFrameLock);
  return mFirstLayout;
}

template <class T>
CMediaType DSSVideoRenderer<T>::GetConnectionType() {
  AutoLock lock(mFrameLock);
  return mConnectionType;
}

template <class T>
bool DSSVideoRenderer<T>::UpdateConnectionInfo() {
  {
    AutoLock lock(mFrameLock);
    if (mConnectionInfoComputed) return mConnectionInfo.mHasVideoInfo;
  }
  PinConnectionInfo info;
  GetPinConnectionInfo(static_cast<IPin*>(&mInputPin), info);
  AutoLock lock(mFrameLock);
  if (mVisibleHeight > 0) info.mHeight = mVisibleHeight;
  mConnectionInfo = info;
  mConnectionInfoComputed = true;
  return info.mHasVideoInfo;
}

template <class T>
PinConnectionInfo DSSVideoRenderer<T>::GetConnectionInfo() {
  AutoLock lock(mFrameLock);
  return mConnectionInfo;
}

template <class T>
bool DSSVideoRenderer<T>::IsConnectionInfoComputed() {
  AutoLock lock(mFrameLock);
  return mConnectionInfoComputed;
}

template <class T>
bool DSSVideoRenderer<T>::IsEncoded() {
  AutoLock lock(mFrameLock);
  return mEncoded;
}

template <class T>
bool DSSVideoRenderer<T>::IsFlipped() {
  AutoLock lock(mFrameLock);
  return mFlip;
}

template <class T>
bool DSSVideoRenderer<T>::IsInterlaced() {
  AutoLock lock(mFrameLock);
  return mInterlaced;
}

template <class T>
int DSSVideoRenderer<T>::GetVisibleHeight() {
  AutoLock lock(mFrameLock);
  return mVisibleHeight;
}

template <class T>
int DSSVideoRenderer<T>::GetCodedHeight() {
  AutoLock lock(mFrameLock);
  return mCodedHeight;
}

template <class T>
void DSSVideoRenderer<T>::SetForcedPixelAspect(double inAspect) {
  AutoLock lock(mFrameLock);
  mForcedPixelAspect = inAspect;
}

template <class T>
double DSSVideoRenderer<T>::GetForcedPixelAspect() {
  AutoLock lock(mFrameLock);
  return mForcedPixelAspect;
}

template <class T>
void DSSVideoRenderer<T>::SetPositionBase(const vek::Duration& inBase) {
  AutoLock lock(mFrameLock);
  mPositionBase = inBase;
}

template <class T>
int DSSVideoRenderer<T>::RejectSamples() {
  CAutoLock lock(*this->InterfaceLock());
  mRejectSamples = true;
  return mSamplesInProgress;
}

template <class T>
bool DSSVideoRenderer<T>::UsesOwnAllocator() {
  CAutoLock lock(*this->InterfaceLock());
  return mAllocatorInUse != nullptr && mAllocatorInUse == static_cast<IMemAllocator*>(&mAllocator);
}

template <class T>
void DSSVideoRenderer<T>::SetAllocatorInUse(IMemAllocator* inAllocator) {
  CAutoLock lock(*this->InterfaceLock());
  mAllocatorInUse = inAllocator;
}

template class DSSVideoRenderer<CBaseRenderer>;
template class DSSVideoRenderer<CBaseVideoRenderer>;

}  // namespace lumora
