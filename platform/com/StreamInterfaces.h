// Byte streams and objects that save themselves into them: ISequentialStream, IStream, IPersist
// and IPersistStream, as far as memory streams, the OLE save and load helpers and the streams
// handed to the media readers use them.
#pragma once

#include "platform/com/IUnknown.h"

namespace platform::com {

inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(0x80030001);
inline constexpr HRESULT STG_E_INVALIDPOINTER = MakeHResult(0x80030009);
inline constexpr HRESULT STG_E_READFAULT = MakeHResult(0x8003001E);
inline constexpr HRESULT STG_E_MEDIUMFULL = MakeHResult(0x80030070);
inline constexpr HRESULT STG_E_INVALIDHEADER = MakeHResult(0x800300FB);

// Seek origins.
enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };

// What a Stat describes.
enum STGTY : DWORD { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };

struct STATSTG {
  DWORD type = 0;  // an STGTY
  ULONGLONG cbSize = 0;
};

// Stat's flags: STATFLAG_NONAME leaves the name out.
inline constexpr DWORD STATFLAG_DEFAULT = 0;
inline constexpr DWORD STATFLAG_NONAME = 1;

class ISequentialStream : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("0C733A30-2A1C-11CE-ADE5-00AA0044773D");
  // S_FALSE when fewer bytes than asked were there; outRead may be null.
  virtual HRESULT Read(void* outData, ULONG inSize, ULONG* outRead) = 0;
  virtual HRESULT Write(const void* inData, ULONG inSize, ULONG* outWritten) = 0;
};

class IStream : public ISequentialStream {
public:
  using Base = ISequentialStream;
  static constexpr IID kIid = MakeGuid("0000000C-0000-0000-C000-000000000046");
  virtual HRESULT Seek(LONGLONG inMove, DWORD inOrigin, ULONGLONG* outPosition) = 0;
  virtual HRESULT SetSize(ULONGLONG inSize) = 0;
  // Copies inSize bytes from the current position into the target stream.
  virtual HRESULT CopyTo(IStream* inTarget, ULONGLONG inSize, ULONGLONG* outRead, ULONGLONG* outWritten) = 0;
  virtual HRESULT Commit(DWORD inFlags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULONGLONG inOffset, ULONGLONG inSize, DWORD inLockType) = 0;
  virtual HRESULT UnlockRegion(ULONGLONG inOffset, ULONGLONG inSize, DWORD inLockType) = 0;
  virtual HRESULT Stat(STATSTG* outStat, DWORD inFlags) = 0;
  // A second stream over the same bytes with its own position.
  virtual HRESULT Clone(IStream** outStream) = 0;
};

class IPersist : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("0000010C-0000-0000-C000-000000000046");
  virtual HRESULT GetClassID(CLSID* outClassId) = 0;
};

class IPersistStream : public IPersist {
public:
  using Base = IPersist;
  static constexpr IID kIid = MakeGuid("00000109-0000-0000-C000-000000000046");
  // S_OK when changed since the last save.
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* inStream) = 0;
  virtual HRESULT Save(IStream* inStream, BOOL inClearDirty) = 0;
  virtual HRESULT GetSizeMax(ULONGLONG* outSize) = 0;
};

}  // namespace platform::com
