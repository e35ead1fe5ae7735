#include "platform/wm/MediaTypeRecord.h"

#include <cstring>

namespace platform::wm {

MediaTypeRecord::MediaTypeRecord(const GUID& inMajor, const GUID& inSubtype, bool inFixedSize, ULONG inSampleSize,
                                 const GUID& inFormatType, std::vector<BYTE> inFormat)
    : mFormat(std::move(inFormat)) {
  mType.majortype = inMajor;
  mType.subtype = inSubtype;
  mType.bFixedSizeSamples = inFixedSize ? TRUE : FALSE;
  mType.bTemporalCompression = FALSE;
  mType.lSampleSize = inSampleSize;
  mType.formattype = inFormatType;
  mType.cbFormat = ULONG(mFormat.size());
}

MediaTypeRecord MediaTypeRecord::CopyOf(const WM_MEDIA_TYPE& inType) {
  MediaTypeRecord record;
  record.mType = inType;
  record.mType.pUnk = nullptr;
  record.mType.pbFormat = nullptr;
  if (inType.pbFormat != nullptr && inType.cbFormat > 0)
    record.mFormat.assign(inType.pbFormat, inType.pbFormat + inType.cbFormat);
  record.mType.cbFormat = ULONG(record.mFormat.size());
  return record;
}

DWORD MediaTypeRecord::NeededSize() const { return DWORD(sizeof(WM_MEDIA_TYPE) + mFormat.size()); }

HRESULT MediaTypeRecord::CopyTo(WM_MEDIA_TYPE* outType, DWORD* ioSize) const {
  if (ioSize == nullptr) return E_POINTER;
  const DWORD needed = NeededSize();
  if (outType == nullptr) {
    *ioSize = needed;
    return S_OK;
  }
  if (*ioSize < needed) {
    *ioSize = needed;
    return STRSAFE_E_INSUFFICIENT_BUFFER;
  }
  BYTE* block = reinterpret_cast<BYTE*>(outType) + sizeof(WM_MEDIA_TYPE);
  *outType = mType;
  outType->pbFormat = mFormat.empty() ? nullptr : block;
  if (!mFormat.empty()) std::memcpy(block, mFormat.data(), mFormat.size());
  *ioSize = needed;
  return S_OK;
}

bool MediaTypeRecord::GetVideoInfo(VIDEOINFOHEADER& outInfo) const {
  if (mType.formattype != WMFORMAT_VideoInfo || mFormat.size() < sizeof(VIDEOINFOHEADER)) return false;
  std::memcpy(&outInfo, mFormat.data(), sizeof outInfo);
  return true;
}

bool MediaTypeRecord::GetWaveFormat(WAVEFORMATEX& outFormat) const {
  if (mType.formattype != WMFORMAT_WaveFormatEx || mFormat.size() < sizeof(WAVEFORMATEX)) return false;
  std::memcpy(&outFormat, mFormat.data(), sizeof outFormat);
  return true;
}

}  // namespace platform::wm
