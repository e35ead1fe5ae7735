// What the Windows Media reader's callback object hands on: the source's side of the reader's
// statuses, decoded samples and requests for output buffers. Called on the reader's threads.
#pragma once

#include "platform/wm/WMInterfaces.h"

namespace lumora {

class WMSReaderClient {
public:
  virtual void OnStatus(platform::wm::WMT_STATUS inStatus, platform::com::HRESULT inResult, void* inContext) = 0;
  virtual void OnSample(platform::com::DWORD inOutput, platform::wm::QWORD inTime, platform::wm::QWORD inDuration,
                        platform::com::DWORD inFlags, platform::wm::INSSBuffer* inSample, void* inContext) = 0;
  // S_OK with a buffer of inSize bytes and one reference, E_POINTER or E_OUTOFMEMORY.
  virtual platform::com::HRESULT AllocateForOutput(platform::com::DWORD inSize,
                                                   platform::wm::INSSBuffer** outBuffer) = 0;

protected:
  ~WMSReaderClient() = default;
};

}  // namespace lumora
