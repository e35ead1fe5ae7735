// Media types: the free functions over AM_MEDIA_TYPE records (their format block and pUnk belong to
// them) and CMediaType, a record that owns its parts and copies deeply.
#pragma once

#include <cstddef>

#include "platform/dshow/StreamInterfaces.h"
#include "platform/ks/MediaType.h"

namespace platform::dshow {

// The record helpers are the kernel-streaming layer's.
using platform::ks::CopyMediaType;
using platform::ks::CreateMediaType;
using platform::ks::DeleteMediaType;
using platform::ks::FreeMediaType;

class CMediaType : public AM_MEDIA_TYPE {
public:
  CMediaType();
  explicit CMediaType(const GUID* inMajorType);
  CMediaType(const AM_MEDIA_TYPE& inType, HRESULT* outResult = nullptr);
  CMediaType(const CMediaType& inType);
  CMediaType& operator=(const CMediaType& inType);
  CMediaType& operator=(const AM_MEDIA_TYPE& inType);
  ~CMediaType();

  bool operator==(const CMediaType& inOther) const;
  bool operator!=(const CMediaType& inOther) const { return !(*this == inOther); }

  HRESULT Set(const CMediaType& inType);
  HRESULT Set(const AM_MEDIA_TYPE& inType);
  // A type with a major type (GUID_NULL marks an empty record).
  bool IsValid() const;

  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* inType) { majortype = *inType; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* inType) { subtype = *inType; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* inType) { formattype = *inType; }
  bool IsFixedSize() const { return bFixedSizeSamples != 0; }
  bool IsTemporalCompressed() const { return bTemporalCompression != 0; }
  ULONG GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }
  void SetSampleSize(ULONG inSize);
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(bool inCompressed) { bTemporalCompression = inCompressed; }

  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // A zeroed block of inLength bytes (the old one is kept when it has that size); null on failure.
  BYTE* AllocFormatBuffer(ULONG inLength);
  // A block grown or shrunk to inLength bytes, keeping what fits; null on failure.
  BYTE* ReallocFormatBuffer(ULONG inLength);
  bool SetFormat(const BYTE* inFormat, ULONG inLength);
  void ResetFormatBuffer();
  void InitMediaType();

  // Whether this (partially given: GUID_NULL fields match anything) type matches inType.
  bool MatchesPartial(const CMediaType* inType) const;
  bool IsPartiallySpecified() const;
};

}  // namespace platform::dshow
