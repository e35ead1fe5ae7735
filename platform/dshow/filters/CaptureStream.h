// The output pin of the capture filter: the device's formats as media types, IAMStreamConfig with
// 128-byte capabilities, the capture pin category (IKsPropertySet), and frames delivered on the
// device pipeline's streaming thread as they arrive. MJPG frames stay encoded.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/com/ComPtr.h"
#include "platform/dshow/CSourceStream.h"
#include "platform/dshow/filters/GstCaptureDevice.h"
#include "platform/ks/IKsPropertySet.h"

namespace platform::dshow {

class CaptureStream : public CSourceStream, public IAMStreamConfig, public ks::IKsPropertySet {
public:
  CaptureStream(HRESULT* outResult, CSource* inFilter);
  ~CaptureStream() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;

  // The device the filter was bound to; formats go back to its first capability.
  void SetDevice(std::unique_ptr<GstCaptureDevice> inDevice);

  HRESULT GetMediaType(int inPosition, CMediaType* outType) override;
  HRESULT CheckMediaType(const CMediaType* inType) override;
  HRESULT SetMediaType(const CMediaType* inType) override;
  HRESULT DecideBufferSize(IMemAllocator* inAllocator, ALLOCATOR_PROPERTIES* inRequest) override;
  HRESULT FillBuffer(IMediaSample* inSample) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  // Running: frames are stamped with the stream time of their capture, by the filter's clock.
  HRESULT Run(REFERENCE_TIME inStart) override;
  // Paused or stopped: frames go unstamped. Called by the filter before it changes state.
  void Halt();

  // IAMStreamConfig
  HRESULT SetFormat(AM_MEDIA_TYPE* inType) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** outType) override;
  HRESULT GetNumberOfCapabilities(int* outCount, int* outSize) override;
  HRESULT GetStreamCaps(int inIndex, AM_MEDIA_TYPE** outType, BYTE* outCaps) override;

  // IKsPropertySet: AMPROPSETID_Pin's category (read only).
  HRESULT Set(REFGUID inSet, DWORD inId, void* inInstanceData, DWORD inInstanceLength, void* inPropertyData,
              DWORD inDataLength) override;
  HRESULT Get(REFGUID inSet, DWORD inId, void* inInstanceData, DWORD inInstanceLength, void* outPropertyData,
              DWORD inDataLength, DWORD* outBytesReturned) override;
  HRESULT QuerySupported(REFGUID inSet, DWORD inId, DWORD* outTypeSupport) override;

private:
  // A format the device takes, its rate moved to the nearest it runs at; false otherwise.
  bool Normalise(const AM_MEDIA_TYPE& inType, gst::VideoFormat& outFormat);
  ks::VIDEO_STREAM_CONFIG_CAPS CapsOf(const CaptureCapability& inCapability) const;
  // The device's streaming thread: a frame into a buffer of the connection, then downstream.
  void OnSample(GstSample* inFrame);
  void OnEnd();
  // S_FALSE for a frame that does not fit the connection.
  HRESULT Fill(GstSample* inFrame, IMediaSample* inSample);

  std::mutex mMutex;
  std::unique_ptr<GstCaptureDevice> mDevice;
  gst::VideoFormat mFormat;  // of the connection, or chosen by SetFormat
  bool mSelected = false;    // SetFormat chose mFormat: it is the only type offered
  bool mFirstFrame = true;
  // Active and not ended: frames go downstream.
  std::atomic<bool> mDelivering{false};
  // What stamping needs, kept here: the streaming thread must not wait for the filter's lock,
  // which a stopping filter holds while it waits for that thread.
  bool mRunning = false;
  com::ComPtr<IReferenceClock> mRunClock;
  REFERENCE_TIME mRunStart = 0;
};

}  // namespace platform::dshow
