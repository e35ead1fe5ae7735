// The header attributes of an opened movie, by stream number (0 for the file) and name, in the
// reader's typed form, and the queries of IWMHeaderInfo3 over them.
#pragma once

#include <string>
#include <vector>

#include "platform/wm/WMTypes.h"

namespace platform::wm {

class MediaFile;

struct HeaderAttribute {
  WORD mStream = 0;
  std::u16string mName;
  WMT_ATTR_DATATYPE mType = WMT_TYPE_DWORD;
  std::vector<BYTE> mValue;
};

class HeaderAttributes {
public:
  // What FFmpeg knows of the movie: on stream 0 "Duration", "Seekable", "Stridable" (never),
  // "CurrentBitrate" and the text tags (title, author, copyright, description, and "WM/" names as
  // they stand); on each video stream "AspectRatioX" and "AspectRatioY" (the pixel aspect),
  // "NumberOfFrames" (the frame index, else the container's count), "WM/VideoFrameRate" and
  // "VideoDecoder".
  static HeaderAttributes FromMedia(const MediaFile& inMedia);

  // Replaces an attribute of that stream and name, or adds it.
  void Set(WORD inStream, std::u16string inName, WMT_ATTR_DATATYPE inType, std::vector<BYTE> inValue);
  void Remove(WORD inStream, const std::u16string& inName);

  HRESULT CountEx(WORD inStream, WORD* outCount) const;
  HRESULT Indices(WORD inStream, LPCWSTR inName, WORD* ioLanguage, WORD* outIndices, WORD* ioCount) const;
  HRESULT ByIndex(WORD inStream, WORD inIndex, LPWSTR outName, WORD* ioNameLength, WMT_ATTR_DATATYPE* outType,
                  WORD* outLanguage, BYTE* outValue, DWORD* ioLength) const;

private:
  // The attributes of one stream, in order (their position is their index).
  std::vector<const HeaderAttribute*> OfStream(WORD inStream) const;

  std::vector<HeaderAttribute> mAttributes;
};

}  // namespace platform::wm
