// A media type: an attribute store with its major type, whether it is compressed, and equality
// with another type part by part.
#pragma once

#include "platform/mf/AttributesBase.h"

namespace platform::mf {

class MediaTypeImpl : public AttributesBase<IMFMediaType> {
public:
  MediaTypeImpl() = default;

  // MF_E_ATTRIBUTENOTFOUND without MF_MT_MAJOR_TYPE.
  HRESULT GetMajorType(GUID* outMajorType) override;
  // MF_MT_COMPRESSED when set; otherwise the opposite of MF_MT_ALL_SAMPLES_INDEPENDENT when set;
  // otherwise whether the subtype is outside the layer's uncompressed formats.
  HRESULT IsCompressedFormat(BOOL* outCompressed) override;
  // Major types: MF_MT_MAJOR_TYPE equal (or absent in both); format types: MF_MT_SUBTYPE likewise;
  // format data: the items of one type, MF_MT_USER_DATA left out, are all in the other with equal
  // values; user data: MF_MT_USER_DATA equal or absent in both. E_INVALIDARG for a null type.
  HRESULT IsEqual(IMFMediaType* inOther, DWORD* outFlags) override;
};

}  // namespace platform::mf
