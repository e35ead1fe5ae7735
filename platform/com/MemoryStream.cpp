#include "platform/com/MemoryStream.h"

#include "platform/com/ComObject.h"

#include <cstring>
#include <limits>
#include <mutex>

namespace platform::com {
namespace {

// Answers GetHGlobalFromStream: only streams of this file carry their block.
constexpr IID kMemoryStreamIid = MakeGuid("6D1C9B42-3E0A-4F57-8B21-94C0A7E5D310");

class MemoryStream : public ComObject<IStream> {
public:
  MemoryStream(HGLOBAL inBlock, bool inDeleteOnRelease)
      : mBlock(inBlock), mDeleteOnRelease(inDeleteOnRelease), mSize(GlobalSize(inBlock)) {}
  ~MemoryStream() override {
    if (mDeleteOnRelease) GlobalFree(mBlock);
  }

  HGLOBAL Block() {
    std::lock_guard lock(mLock);
    return mBlock;
  }

  HRESULT Read(void* outData, ULONG inSize, ULONG* outRead) override {
    if (outRead != nullptr) *outRead = 0;
    if (outData == nullptr && inSize > 0) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mLock);
    const ULONGLONG available = mPosition < mSize ? mSize - mPosition : 0;
    const ULONG count = ULONG(available < inSize ? available : inSize);
    if (count > 0) {
      auto* data = static_cast<unsigned char*>(GlobalLock(mBlock));
      if (data == nullptr) return STG_E_READFAULT;
      std::memcpy(outData, data + mPosition, count);
      GlobalUnlock(mBlock);
      mPosition += count;
    }
    if (outRead != nullptr) *outRead = count;
    return count == inSize ? S_OK : S_FALSE;
  }

  HRESULT Write(const void* inData, ULONG inSize, ULONG* outWritten) override {
    if (outWritten != nullptr) *outWritten = 0;
    if (inData == nullptr && inSize > 0) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mLock);
    const ULONGLONG end = mPosition + inSize;
    if (end > mSize) {
      if (const HRESULT hr = Resize(end); FAILED(hr)) return hr;
    }
    if (inSize > 0) {
      auto* data = static_cast<unsigned char*>(GlobalLock(mBlock));
      if (data == nullptr) return STG_E_MEDIUMFULL;
      std::memcpy(data + mPosition, inData, inSize);
      GlobalUnlock(mBlock);
      mPosition = end;
    }
    if (outWritten != nullptr) *outWritten = inSize;
    return S_OK;
  }

  HRESULT Seek(LONGLONG inMove, DWORD inOrigin, ULONGLONG* outPosition) override {
    std::lock_guard lock(mLock);
    LONGLONG base = 0;
    if (inOrigin == STREAM_SEEK_CUR)
      base = LONGLONG(mPosition);
    else if (inOrigin == STREAM_SEEK_END)
      base = LONGLONG(mSize);
    else if (inOrigin != STREAM_SEEK_SET)
      return STG_E_INVALIDFUNCTION;
    if ((inMove < 0 && base + inMove < 0) || (inMove > 0 && base > std::numeric_limits<LONGLONG>::max() - inMove))
      return STG_E_INVALIDFUNCTION;
    mPosition = ULONGLONG(base + inMove);
    if (outPosition != nullptr) *outPosition = mPosition;
    return S_OK;
  }

  HRESULT SetSize(ULONGLONG inSize) override {
    std::lock_guard lock(mLock);
    return Resize(inSize);
  }

  HRESULT Commit(DWORD) override { return S_OK; }

  // Nothing here copies between streams, takes back changes, locks ranges or shares one block
  // between two positions.
  HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

  HRESULT Stat(STATSTG* outStat, DWORD) override {
    if (outStat == nullptr) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(mLock);
    *outStat = STATSTG{};
    outStat->type = STGTY_STREAM;
    outStat->cbSize = mSize;
    return S_OK;
  }

  void* QueryOtherInterface(REFIID inIid) override { return inIid == kMemoryStreamIid ? static_cast<IStream*>(this) : nullptr; }

private:
  // Under mLock. Only a movable block grows (keeping its handle); shrinking keeps the block.
  HRESULT Resize(ULONGLONG inSize) {
    if (inSize > GlobalSize(mBlock) && GlobalReAlloc(mBlock, inSize, 0) == nullptr) return STG_E_MEDIUMFULL;
    mSize = inSize;
    return S_OK;
  }

  std::mutex mLock;
  HGLOBAL mBlock;
  const bool mDeleteOnRelease;
  ULONGLONG mSize;
  ULONGLONG mPosition = 0;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL inBlock, BOOL inDeleteOnRelease, IStream** outStream) {
  if (outStream == nullptr) return E_INVALIDARG;
  *outStream = nullptr;
  HGLOBAL block = inBlock;
  if (block == nullptr) {
    block = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (block == nullptr) return E_OUTOFMEMORY;
  } else if (GlobalLock(block) == nullptr) {
    return E_INVALIDARG;
  } else {
    GlobalUnlock(block);
  }
  *outStream = new MemoryStream(block, inDeleteOnRelease != FALSE);
  return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* inStream, HGLOBAL* outBlock) {
  if (outBlock == nullptr) return E_INVALIDARG;
  *outBlock = nullptr;
  if (inStream == nullptr) return E_INVALIDARG;
  void* found = nullptr;
  if (FAILED(inStream->QueryInterface(kMemoryStreamIid, &found)) || found == nullptr) return E_INVALIDARG;
  auto* stream = static_cast<MemoryStream*>(static_cast<IStream*>(found));
  *outBlock = stream->Block();
  stream->Release();
  return S_OK;
}

}  // namespace platform::com
