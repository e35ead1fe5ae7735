// A media buffer over a GStreamer buffer: Lock maps the buffer's memory (without a copy) and hands
// out its address until the matching Unlock. The memory is a decoder's frame that others may share,
// so it is mapped for reading: a holder must not write through the address.
#pragma once

#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/gst/GstRuntime.h"
#include "platform/mf/MfAttributeInterfaces.h"

namespace platform::mf {

class GstMediaBufferImpl : public ComObject<IMFMediaBuffer> {
public:
  // Takes a reference on the buffer.
  explicit GstMediaBufferImpl(GstBuffer* inBuffer);
  ~GstMediaBufferImpl() override;

  HRESULT Lock(BYTE** outBuffer, DWORD* outMaxLength, DWORD* outCurrentLength) override;
  HRESULT Unlock() override;
  HRESULT GetCurrentLength(DWORD* outLength) override;
  // Not above the buffer's size (E_INVALIDARG).
  HRESULT SetCurrentLength(DWORD inLength) override;
  HRESULT GetMaxLength(DWORD* outLength) override;

  // A sample (MFCreateSample) of the buffer with its time and duration (100-ns units; a duration
  // below 0 is left out).
  static HRESULT MakeSample(GstBuffer* inBuffer, MFTIME inTime, MFTIME inDuration, IMFSample** outSample);

private:
  GstBuffer* const mBuffer;
  const DWORD mMaxLength;
  std::mutex mMutex;
  DWORD mCurrentLength;
  GstMapInfo mMap{};
  int mLocks = 0;
};

}  // namespace platform::mf
