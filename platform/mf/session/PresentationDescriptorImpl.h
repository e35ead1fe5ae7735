// A presentation descriptor: the source's streams (shared by every copy) and which of them are
// selected (each copy its own), with the presentation's attributes (MF_PD_DURATION).
#pragma once

#include <mutex>
#include <vector>

#include "platform/mf/AttributesBase.h"
#include "platform/mf/session/StreamDescriptorImpl.h"

namespace platform::mf {

class PresentationDescriptorImpl : public AttributesBase<IMFPresentationDescriptor> {
public:
  struct Entry {
    ComPtr<StreamDescriptorImpl> mStream;
    bool mSelected = false;
  };

  explicit PresentationDescriptorImpl(std::vector<Entry> inEntries);

  HRESULT GetStreamDescriptorCount(DWORD* outCount) override;
  HRESULT GetStreamDescriptorByIndex(DWORD inIndex, BOOL* outSelected, IMFStreamDescriptor** outDescriptor) override;
  HRESULT SelectStream(DWORD inIndex) override;
  HRESULT DeselectStream(DWORD inIndex) override;

  // For the session: whether this copy selects the stream.
  bool IsSelected(const StreamDescriptorImpl* inStream);

private:
  std::mutex mMutex;
  std::vector<Entry> mEntries;
};

}  // namespace platform::mf
