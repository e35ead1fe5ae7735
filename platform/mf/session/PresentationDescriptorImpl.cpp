#include "platform/mf/session/PresentationDescriptorImpl.h"

#include "platform/mf/MfCodes.h"
#include "platform/mf/MfInject.h"

namespace platform::mf {

PresentationDescriptorImpl::PresentationDescriptorImpl(std::vector<Entry> inEntries) : mEntries(std::move(inEntries)) {}

HRESULT PresentationDescriptorImpl::GetStreamDescriptorCount(DWORD* outCount) {
  if (outCount == nullptr) return E_POINTER;
  *outCount = 0;
  VEK_MF_INJECTION_POINT("IMFPresentationDescriptor::GetStreamDescriptorCount");
  std::lock_guard lock(mMutex);
  *outCount = static_cast<DWORD>(mEntries.size());
  return S_OK;
}

HRESULT PresentationDescriptorImpl::GetStreamDescriptorByIndex(DWORD inIndex, BOOL* outSelected,
                                                               IMFStreamDescriptor** outDescriptor) {
  if (outSelected == nullptr || outDescriptor == nullptr) return E_POINTER;
  *outSelected = FALSE;
  *outDescriptor = nullptr;
  VEK_MF_INJECTION_POINT("IMFPresentationDescriptor::GetStreamDescriptorByIndex");
  std::lock_guard lock(mMutex);
  if (inIndex >= mEntries.size()) return E_INVALIDARG;
  *outSelected = mEntries[inIndex].mSelected ? TRUE : FALSE;
  *outDescriptor = mEntries[inIndex].mStream.Get();
  (*outDescriptor)->AddRef();
  return S_OK;
}

HRESULT PresentationDescriptorImpl::SelectStream(DWORD inIndex) {
  VEK_MF_INJECTION_POINT("IMFPresentationDescriptor::SelectStream");
  std::lock_guard lock(mMutex);
  if (inIndex >= mEntries.size()) return E_INVALIDARG;
  mEntries[inIndex].mSelected = true;
  return S_OK;
}

HRESULT PresentationDescriptorImpl::DeselectStream(DWORD inIndex) {
  VEK_MF_INJECTION_POINT("IMFPresentationDescriptor::DeselectStream");
  std::lock_guard lock(mMutex);
  if (inIndex >= mEntries.size()) return E_INVALIDARG;
  mEntries[inIndex].mSelected = false;
  return S_OK;
}

bool PresentationDescriptorImpl::IsSelected(const StreamDescriptorImpl* inStream) {
  std::lock_guard lock(mMutex);
  for (const Entry& entry : mEntries) {
    if (entry.mStream.Get() == inStream) return entry.mSelected;
  }
  return false;
}

}  // namespace platform::mf
