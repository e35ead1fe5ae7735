#include "platform/dshow/CSource.h"

#include <algorithm>

#include "platform/dshow/CSourceStream.h"

namespace platform::dshow {

CSource::CSource(const char* inName, IUnknown* inOuter, REFCLSID inClsid, HRESULT*)
    : CBaseFilter(inName, inOuter, &mStateLock, inClsid) {}

CSource::~CSource() {
  // Each stream removes itself from the list as it goes.
  while (!mStreams.empty()) delete mStreams.back();
}

int CSource::GetPinCount() {
  CAutoLock lock(mStateLock);
  return static_cast<int>(mStreams.size());
}

CBasePin* CSource::GetPin(int inIndex) {
  CAutoLock lock(mStateLock);
  if (inIndex < 0 || inIndex >= static_cast<int>(mStreams.size())) return nullptr;
  return mStreams[inIndex];
}

HRESULT CSource::AddPin(CSourceStream* inStream) {
  CAutoLock lock(mStateLock);
  mStreams.push_back(inStream);
  return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* inStream) {
  CAutoLock lock(mStateLock);
  const auto found = std::find(mStreams.begin(), mStreams.end(), inStream);
  if (found == mStreams.end()) return S_FALSE;
  mStreams.erase(found);
  return S_OK;
}

}  // namespace platform::dshow
