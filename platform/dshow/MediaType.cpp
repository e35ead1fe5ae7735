#include "platform/dshow/MediaType.h"

#include <algorithm>
#include <cstring>

#include "platform/com/TaskMemory.h"

namespace platform::dshow {

CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const GUID* inMajorType) {
  InitMediaType();
  majortype = *inMajorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& inType, HRESULT* outResult) {
  InitMediaType();
  const HRESULT hr = CopyMediaType(this, &inType);
  if (FAILED(hr)) InitMediaType();
  if (outResult != nullptr) *outResult = hr;
}

CMediaType::CMediaType(const CMediaType& inType) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(inType)) {}

CMediaType& CMediaType::operator=(const CMediaType& inType) {
  Set(inType);
  return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& inType) {
  Set(inType);
  return *this;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

bool CMediaType::operator==(const CMediaType& inOther) const {
  return majortype == inOther.majortype && subtype == inOther.subtype && formattype == inOther.formattype &&
         cbFormat == inOther.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, inOther.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const CMediaType& inType) { return Set(static_cast<const AM_MEDIA_TYPE&>(inType)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& inType) {
  if (&inType == this) return S_OK;
  FreeMediaType(*this);
  const HRESULT hr = CopyMediaType(this, &inType);
  if (FAILED(hr)) InitMediaType();
  return hr;
}

bool CMediaType::IsValid() const { return !(majortype == GUID_NULL); }

void CMediaType::SetSampleSize(ULONG inSize) {
  if (inSize == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = inSize;
  }
}

BYTE* CMediaType::AllocFormatBuffer(ULONG inLength) {
  if (cbFormat == inLength && pbFormat != nullptr) {
    std::memset(pbFormat, 0, inLength);
    return pbFormat;
  }
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(inLength));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, inLength);
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = inLength;
  return block;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG inLength) {
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(inLength));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, inLength);
  if (pbFormat != nullptr) std::memcpy(block, pbFormat, std::min(inLength, cbFormat));
  CoTaskMemFree(pbFormat);
  pbFormat = block;
  cbFormat = inLength;
  return block;
}

bool CMediaType::SetFormat(const BYTE* inFormat, ULONG inLength) {
  if (inLength == 0) {
    ResetFormatBuffer();
    return true;
  }
  if (AllocFormatBuffer(inLength) == nullptr) return false;
  std::memcpy(pbFormat, inFormat, inLength);
  return true;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

void CMediaType::InitMediaType() {
  std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
  lSampleSize = 1;
  bFixedSizeSamples = TRUE;
}

bool CMediaType::MatchesPartial(const CMediaType* inType) const {
  if (!(majortype == GUID_NULL) && !(majortype == inType->majortype)) return false;
  if (!(subtype == GUID_NULL) && !(subtype == inType->subtype)) return false;
  if (!(formattype == GUID_NULL)) {
    if (!(formattype == inType->formattype)) return false;
    if (cbFormat != inType->cbFormat) return false;
    if (cbFormat != 0 && std::memcmp(pbFormat, inType->pbFormat, cbFormat) != 0) return false;
  }
  return true;
}

bool CMediaType::IsPartiallySpecified() const {
  return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL || pbFormat == nullptr;
}

}  // namespace platform::dshow
