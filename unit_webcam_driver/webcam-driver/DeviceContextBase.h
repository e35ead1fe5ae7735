// The operations of the device's state that filters and pins call.
#pragma once

#include <cstdint>

#include "platform/ks/KsFramework.h"
#include "unit_webcam_driver/protocol/ApplicationFormatList.h"

namespace lumora::driver {

class TokenList;

class DeviceContextBase {
public:
  virtual ~DeviceContextBase();
  virtual void ClearFilter(platform::ks::PKSFILTER inFilter) = 0;
  virtual int32_t GetFormatListsVersion() = 0;
  virtual bool SelectFormatsForCaller(ApplicationFormatList& outList) = 0;
  virtual int32_t NextPinInstanceId() = 0;
  virtual bool AddOrUpdateClient(int32_t inPinInstanceId, const platform::ks::KS_DATAFORMAT_VIDEOINFOHEADER& inFormat,
                                 int64_t inProcessId) = 0;
  virtual bool RemoveClient(int32_t inPinInstanceId) = 0;
  virtual void SignalTokens() = 0;
  virtual void QueueTokens(const TokenList& inTokens) = 0;
  // The routine through which the device asks the system about a process (its opener's id).
  virtual platform::ks::PFN_ZWQUERYINFORMATIONPROCESS QueryRoutine() const = 0;
};

}  // namespace lumora::driver
