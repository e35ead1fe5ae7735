// The callback object the Windows Media reader calls: statuses, samples and buffer requests go on
// to the client it is attached to, one at a time under its lock. Once detached (when the source
// closes) nothing reaches the client any more: statuses and samples are let go, buffer requests
// fail. Reference-counted; the first reference is the creator's to take.
#pragma once

#include <atomic>

#include "platform/wm/WMInterfaces.h"
#include "unit_webcam_service/win/WMSReaderClient.h"
#include "vek/CriticalSection.h"

namespace lumora {

class WMSReaderCallback final : public platform::wm::IWMReaderCallback, public platform::wm::IWMReaderCallbackAdvanced {
public:
  using HRESULT = platform::com::HRESULT;
  using DWORD = platform::com::DWORD;
  using WORD = platform::com::WORD;
  using QWORD = platform::wm::QWORD;
  using ULONG = platform::com::ULONG;

  explicit WMSReaderCallback(WMSReaderClient* inClient);

  // Once it returns, no call reaches the client.
  void Detach();

  // IWMReaderCallback (the primary side) and IWMReaderCallbackAdvanced; nothing else, IUnknown
  // included.
  HRESULT QueryInterface(platform::com::REFIID inIid, void** outObject) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT OnStatus(platform::wm::WMT_STATUS inStatus, HRESULT inResult, platform::wm::WMT_ATTR_DATATYPE inType,
                   platform::com::BYTE* inValue, void* inContext) override;
  HRESULT OnSample(DWORD inOutput, QWORD inTime, QWORD inDuration, DWORD inFlags, platform::wm::INSSBuffer* inSample,
                   void* inContext) override;

  HRESULT OnStreamSample(WORD inStream, QWORD inTime, QWORD inDuration, DWORD inFlags,
                         platform::wm::INSSBuffer* inSample, void* inContext) override;
  HRESULT OnTime(QWORD inTime, void* inContext) override;
  HRESULT OnStreamSelection(WORD inCount, WORD* inStreams, platform::wm::WMT_STREAM_SELECTION* inSelections,
                            void* inContext) override;
  HRESULT OnOutputPropsChanged(DWORD inOutput, platform::wm::WM_MEDIA_TYPE* inType, void* inContext) override;
  HRESULT AllocateForStream(WORD inStream, DWORD inSize, platform::wm::INSSBuffer** outBuffer,
                            void* inContext) override;
  HRESULT AllocateForOutput(DWORD inOutput, DWORD inSize, platform::wm::INSSBuffer** outBuffer,
                            void* inContext) override;

private:
  ~WMSReaderCallback() override = default;

  WMSReaderClient* mClient;  // not owned; null once detached
  std::atomic<ULONG> mRefCount{0};
  vek::CriticalSection mLock;
};

}  // namespace lumora
