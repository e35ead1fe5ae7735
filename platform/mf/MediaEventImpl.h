// A media event: its type, extended type, the status it reports and a value, with attributes of
// its own (MF_EVENT_TOPOLOGY_STATUS and the like).
#pragma once

#include "platform/mf/AttributesBase.h"

namespace platform::mf {

class MediaEventImpl : public AttributesBase<IMFMediaEvent> {
public:
  // inValue is copied; null gives VT_EMPTY. Check Valid() after construction: a value outside the
  // PROPVARIANT subset is refused.
  MediaEventImpl(MediaEventType inType, REFGUID inExtendedType, HRESULT inStatus, const PROPVARIANT* inValue);
  ~MediaEventImpl() override;

  HRESULT Valid() const { return mValid; }

  HRESULT GetType(MediaEventType* outType) override;
  HRESULT GetExtendedType(GUID* outExtendedType) override;
  HRESULT GetStatus(HRESULT* outStatus) override;
  HRESULT GetValue(PROPVARIANT* outValue) override;

private:
  const MediaEventType mType;
  const GUID mExtendedType;
  const HRESULT mStatus;
  PROPVARIANT mValue;
  HRESULT mValid = S_OK;
};

}  // namespace platform::mf
