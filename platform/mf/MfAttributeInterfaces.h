// The attribute store and the objects built on it: media types, media events and samples, and the
// memory buffers samples carry.
#pragma once

#include "platform/mf/MfTypes.h"

namespace platform::mf {

// Keyed values: 32- and 64-bit unsigned integers (signed 32-bit values travel as their bits), GUIDs,
// byte blobs and IUnknown references. Reading a key that is absent answers MF_E_ATTRIBUTENOTFOUND,
// reading it as another kind MF_E_INVALIDTYPE.
class IMFAttributes : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("2CD2D921-C447-44A7-A13C-4ADABFC247E3");
  // A copy of the value (null outValue: only whether the key is there).
  virtual HRESULT GetItem(REFGUID inKey, PROPVARIANT* outValue) = 0;
  virtual HRESULT GetItemType(REFGUID inKey, MF_ATTRIBUTE_TYPE* outType) = 0;
  // Whether the key holds that value (false when absent or of another kind).
  virtual HRESULT CompareItem(REFGUID inKey, const PROPVARIANT* inValue, BOOL* outEqual) = 0;
  virtual HRESULT Compare(IMFAttributes* inTheirs, MF_ATTRIBUTES_MATCH_TYPE inType, BOOL* outEqual) = 0;
  virtual HRESULT GetUINT32(REFGUID inKey, UINT32* outValue) = 0;
  virtual HRESULT GetUINT64(REFGUID inKey, UINT64* outValue) = 0;
  virtual HRESULT GetGUID(REFGUID inKey, GUID* outValue) = 0;
  virtual HRESULT GetBlobSize(REFGUID inKey, UINT32* outSize) = 0;
  // MF_E_BUFFERTOOSMALL when the blob is longer than inCapacity; outSize may be null.
  virtual HRESULT GetBlob(REFGUID inKey, UINT8* outBuffer, UINT32 inCapacity, UINT32* outSize) = 0;
  // The stored object queried for inIid.
  virtual HRESULT GetUnknown(REFGUID inKey, REFIID inIid, void** outObject) = 0;
  // Takes the value's kind from the PROPVARIANT; other types are MF_E_INVALIDTYPE.
  virtual HRESULT SetItem(REFGUID inKey, const PROPVARIANT* inValue) = 0;
  virtual HRESULT DeleteItem(REFGUID inKey) = 0;
  virtual HRESULT DeleteAllItems() = 0;
  virtual HRESULT SetUINT32(REFGUID inKey, UINT32 inValue) = 0;
  virtual HRESULT SetUINT64(REFGUID inKey, UINT64 inValue) = 0;
  virtual HRESULT SetGUID(REFGUID inKey, REFGUID inValue) = 0;
  virtual HRESULT SetBlob(REFGUID inKey, const UINT8* inBuffer, UINT32 inSize) = 0;
  virtual HRESULT SetUnknown(REFGUID inKey, IUnknown* inObject) = 0;
  virtual HRESULT GetCount(UINT32* outCount) = 0;
  // Items in the order their keys were first set.
  virtual HRESULT GetItemByIndex(UINT32 inIndex, GUID* outKey, PROPVARIANT* outValue) = 0;
  // Sets every item of this store on the destination (which keeps its other items).
  virtual HRESULT CopyAllItems(IMFAttributes* inDestination) = 0;
};

class IMFMediaType : public IMFAttributes {
public:
  using Base = IMFAttributes;
  static constexpr IID kIid = MakeGuid("44AE0FA8-EA31-4109-8D2E-4CAE4997C555");
  virtual HRESULT GetMajorType(GUID* outMajorType) = 0;
  virtual HRESULT IsCompressedFormat(BOOL* outCompressed) = 0;
  // outFlags gets one MF_MEDIATYPE_EQUAL_ bit per part that matches; S_OK when all four do, else
  // S_FALSE.
  virtual HRESULT IsEqual(IMFMediaType* inOther, DWORD* outFlags) = 0;
};

class IMFMediaEvent : public IMFAttributes {
public:
  using Base = IMFAttributes;
  static constexpr IID kIid = MakeGuid("DF598932-F10C-4E39-BBA2-C308F101DAA3");
  virtual HRESULT GetType(MediaEventType* outType) = 0;
  virtual HRESULT GetExtendedType(GUID* outExtendedType) = 0;
  // The status the event reports (not the result of this call).
  virtual HRESULT GetStatus(HRESULT* outStatus) = 0;
  virtual HRESULT GetValue(PROPVARIANT* outValue) = 0;
};

// A block of bytes with a maximum and a current (valid) length. Lock hands out the address until
// the matching Unlock; locks nest.
class IMFMediaBuffer : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("045FA593-8799-42B8-BC8D-8968C6453507");
  // outMaxLength and outCurrentLength may be null.
  virtual HRESULT Lock(BYTE** outBuffer, DWORD* outMaxLength, DWORD* outCurrentLength) = 0;
  // MF_E_INVALIDREQUEST without a lock.
  virtual HRESULT Unlock() = 0;
  virtual HRESULT GetCurrentLength(DWORD* outLength) = 0;
  // E_INVALIDARG above the maximum.
  virtual HRESULT SetCurrentLength(DWORD inLength) = 0;
  virtual HRESULT GetMaxLength(DWORD* outLength) = 0;
};

// A media sample: attributes, a time and duration (100-ns units), flags and a list of buffers.
class IMFSample : public IMFAttributes {
public:
  using Base = IMFAttributes;
  static constexpr IID kIid = MakeGuid("C40A00F2-B93A-4D80-AE8C-5A1C634F58E4");
  virtual HRESULT GetSampleFlags(DWORD* outFlags) = 0;
  virtual HRESULT SetSampleFlags(DWORD inFlags) = 0;
  // MF_E_NO_SAMPLE_TIMESTAMP until a time is set.
  virtual HRESULT GetSampleTime(LONGLONG* outTime) = 0;
  virtual HRESULT SetSampleTime(LONGLONG inTime) = 0;
  // MF_E_NO_SAMPLE_DURATION until a duration is set.
  virtual HRESULT GetSampleDuration(LONGLONG* outDuration) = 0;
  virtual HRESULT SetSampleDuration(LONGLONG inDuration) = 0;
  virtual HRESULT GetBufferCount(DWORD* outCount) = 0;
  // E_INVALIDARG past the last buffer.
  virtual HRESULT GetBufferByIndex(DWORD inIndex, IMFMediaBuffer** outBuffer) = 0;
  virtual HRESULT AddBuffer(IMFMediaBuffer* inBuffer) = 0;
  virtual HRESULT RemoveBufferByIndex(DWORD inIndex) = 0;
  virtual HRESULT RemoveAllBuffers() = 0;
  // The sum of the buffers' current lengths.
  virtual HRESULT GetTotalLength(DWORD* outLength) = 0;
};

}  // namespace platform::mf
