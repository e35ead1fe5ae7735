// IWMStreamConfig of one stream of a reader's profile: its major type and stream number.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/wm/WMInterfaces.h"

namespace platform::wm {

class StreamConfig final : public ComObject<IWMStreamConfig> {
public:
  StreamConfig(const GUID& inMajorType, WORD inNumber) : mMajorType(inMajorType), mNumber(inNumber) {}

  HRESULT GetStreamType(GUID* outMajorType) override;
  HRESULT GetStreamNumber(WORD* outNumber) override;

private:
  const GUID mMajorType;
  const WORD mNumber;
};

}  // namespace platform::wm
