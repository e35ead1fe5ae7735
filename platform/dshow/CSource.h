// CSource: a source filter whose output pins (CSourceStream) each push samples on a thread of
// their own. The filter owns its pins.
#pragma once

#include <vector>

#include "platform/dshow/CBaseFilter.h"

namespace platform::dshow {

class CSourceStream;

class CSource : public CBaseFilter {
public:
  CSource(const char* inName, IUnknown* inOuter, REFCLSID inClsid, HRESULT* outResult);
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int inIndex) override;

  // Called by a stream's constructor and destructor.
  HRESULT AddPin(CSourceStream* inStream);
  HRESULT RemovePin(CSourceStream* inStream);

  CCritSec* StateLock() { return &mStateLock; }

protected:
  CCritSec mStateLock;
  std::vector<CSourceStream*> mStreams;
};

}  // namespace platform::dshow
