// One media type held by value: the record and its own copy of the format block. It is handed to
// callers the reader's way, the record followed by the format block in one buffer of theirs.
#pragma once

#include <vector>

#include "platform/wm/WMTypes.h"

namespace platform::wm {

class MediaTypeRecord {
public:
  MediaTypeRecord() = default;
  MediaTypeRecord(const GUID& inMajor, const GUID& inSubtype, bool inFixedSize, ULONG inSampleSize,
                  const GUID& inFormatType, std::vector<BYTE> inFormat);

  // A copy of a caller's record; its format block is read only within cbFormat and only when
  // pbFormat is there.
  static MediaTypeRecord CopyOf(const WM_MEDIA_TYPE& inType);

  const GUID& Major() const { return mType.majortype; }
  const GUID& Subtype() const { return mType.subtype; }
  const GUID& FormatType() const { return mType.formattype; }
  const std::vector<BYTE>& Format() const { return mFormat; }

  // The size a caller needs, and the copy into its buffer (outType null: only the size).
  // STRSAFE_E_INSUFFICIENT_BUFFER with the size needed when ioSize is too small.
  DWORD NeededSize() const;
  HRESULT CopyTo(WM_MEDIA_TYPE* outType, DWORD* ioSize) const;

  // The video information, when the format block is a VIDEOINFOHEADER of at least 88 bytes.
  bool GetVideoInfo(VIDEOINFOHEADER& outInfo) const;
  // The audio format, when the block is a WAVEFORMATEX of at least 18 bytes.
  bool GetWaveFormat(WAVEFORMATEX& outFormat) const;

private:
  WM_MEDIA_TYPE mType{};  // pbFormat stays null: the block lives in mFormat
  std::vector<BYTE> mFormat;
};

}  // namespace platform::wm
