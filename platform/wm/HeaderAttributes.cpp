#include "platform/wm/HeaderAttributes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/wm/MediaFile.h"
#include "platform/wm/WideText.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace platform::wm {

namespace {

template <typename T>
std::vector<BYTE> BytesOf(T inValue) {
  std::vector<BYTE> bytes(sizeof inValue);
  std::memcpy(bytes.data(), &inValue, sizeof inValue);
  return bytes;
}

std::vector<BYTE> TextBytes(const std::u16string& inText) {
  std::vector<BYTE> bytes((inText.size() + 1) * sizeof(char16_t), 0);
  std::memcpy(bytes.data(), inText.data(), inText.size() * sizeof(char16_t));
  return bytes;
}

// FFmpeg's tag names and the names the reader answers them under.
struct TagName {
  const char* mTag;
  const char16_t* mName;
};
const TagName kTags[] = {
    {"title", u"Title"},       {"author", u"Author"},           {"artist", u"Author"},
    {"copyright", u"Copyright"}, {"comment", u"Description"}, {"description", u"Description"},
};

}  // namespace

HeaderAttributes HeaderAttributes::FromMedia(const MediaFile& inMedia) {
  HeaderAttributes attributes;
  if (inMedia.Duration() > 0) attributes.Set(0, kAttributeDuration, WMT_TYPE_QWORD, BytesOf(QWORD(inMedia.Duration())));
  attributes.Set(0, kAttributeSeekable, WMT_TYPE_BOOL, BytesOf(BOOL(inMedia.Seekable() ? TRUE : FALSE)));
  attributes.Set(0, kAttributeStridable, WMT_TYPE_BOOL, BytesOf(BOOL(FALSE)));
  const int64_t bitRate = inMedia.BitRate();
  if (bitRate > 0) attributes.Set(0, kAttributeCurrentBitrate, WMT_TYPE_DWORD, BytesOf(DWORD(std::min<int64_t>(bitRate, 0xFFFFFFFF))));
  for (const auto& [tag, value] : inMedia.Tags()) {
    std::u16string name;
    for (const TagName& known : kTags) {
      if (tag == known.mTag) name = known.mName;
    }
    if (name.empty() && tag.rfind("WM/", 0) == 0) name = ToUtf16(tag);
    if (!name.empty()) attributes.Set(0, name, WMT_TYPE_STRING, TextBytes(ToUtf16(value)));
  }
  for (const MediaStream& stream : inMedia.Streams()) {
    if (!stream.mVideo) continue;
    if (stream.mPixelAspect.num > 0 && stream.mPixelAspect.den > 0) {
      attributes.Set(stream.mNumber, kAttributeAspectRatioX, WMT_TYPE_DWORD, BytesOf(DWORD(stream.mPixelAspect.num)));
      attributes.Set(stream.mNumber, kAttributeAspectRatioY, WMT_TYPE_DWORD, BytesOf(DWORD(stream.mPixelAspect.den)));
    }
    const int64_t frames = !stream.mFrames.empty() ? int64_t(stream.mFrames.size()) : stream.mContainerFrames;
    if (frames > 0) attributes.Set(stream.mNumber, kAttributeNumberOfFrames, WMT_TYPE_QWORD, BytesOf(QWORD(frames)));
    if (stream.mFrameRate.num > 0 && stream.mFrameRate.den > 0) {
      const double rate = double(stream.mFrameRate.num) / double(stream.mFrameRate.den);
      const DWORD rounded = DWORD(std::lround(rate));
      if (rounded > 0) attributes.Set(stream.mNumber, kAttributeVideoFrameRate, WMT_TYPE_DWORD, BytesOf(rounded));
    }
    // The decoder the reader's output pipeline takes for the stream, FFmpeg's for its codec.
    if (const AVCodec* decoder = avcodec_find_decoder(inMedia.AvStream(stream.mIndex)->codecpar->codec_id)) {
      const std::string name = "FFmpeg " + std::string(decoder->name) +
                               (decoder->long_name != nullptr ? " (" + std::string(decoder->long_name) + ")" : "");
      attributes.Set(stream.mNumber, kAttributeVideoDecoder, WMT_TYPE_STRING, TextBytes(ToUtf16(name)));
    }
  }
  return attributes;
}

void HeaderAttributes::Set(WORD inStream, std::u16string inName, WMT_ATTR_DATATYPE inType, std::vector<BYTE> inValue) {
  for (HeaderAttribute& attribute : mAttributes) {
    if (attribute.mStream == inStream && attribute.mName == inName) {
      attribute.mType = inType;
      attribute.mValue = std::move(inValue);
      return;
    }
  }
  mAttributes.push_back({inStream, std::move(inName), inType, std::move(inValue)});
}

void HeaderAttributes::Remove(WORD inStream, const std::u16string& inName) {
  mAttributes.erase(std::remove_if(mAttributes.begin(), mAttributes.end(),
                                   [&](const HeaderAttribute& inAttribute) {
                                     return inAttribute.mStream == inStream && inAttribute.mName == inName;
                                   }),
                    mAttributes.end());
}

std::vector<const HeaderAttribute*> HeaderAttributes::OfStream(WORD inStream) const {
  std::vector<const HeaderAttribute*> found;
  for (const HeaderAttribute& attribute : mAttributes) {
    if (attribute.mStream == inStream) found.push_back(&attribute);
  }
  return found;
}

HRESULT HeaderAttributes::CountEx(WORD inStream, WORD* outCount) const {
  if (outCount == nullptr) return E_POINTER;
  *outCount = WORD(std::min<size_t>(OfStream(inStream).size(), 0xFFFF));
  return S_OK;
}

HRESULT HeaderAttributes::Indices(WORD inStream, LPCWSTR inName, WORD* ioLanguage, WORD* outIndices,
                                  WORD* ioCount) const {
  if (ioCount == nullptr) return E_POINTER;
  // Every attribute is in the neutral language (0), which any language asked for also gets.
  (void)ioLanguage;
  const std::u16string name = inName != nullptr ? std::u16string(inName) : std::u16string();
  std::vector<WORD> indices;
  const std::vector<const HeaderAttribute*> attributes = OfStream(inStream);
  for (size_t i = 0; i < attributes.size() && i < 0xFFFF; ++i) {
    if (inName == nullptr || attributes[i]->mName == name) indices.push_back(WORD(i));
  }
  if (outIndices == nullptr) {
    *ioCount = WORD(indices.size());
    return S_OK;
  }
  if (*ioCount < indices.size()) {
    *ioCount = WORD(indices.size());
    return STRSAFE_E_INSUFFICIENT_BUFFER;
  }
  std::copy(indices.begin(), indices.end(), outIndices);
  *ioCount = WORD(indices.size());
  return S_OK;
}

HRESULT HeaderAttributes::ByIndex(WORD inStream, WORD inIndex, LPWSTR outName, WORD* ioNameLength,
                                  WMT_ATTR_DATATYPE* outType, WORD* outLanguage, BYTE* outValue, DWORD* ioLength) const {
  if (ioLength == nullptr) return E_POINTER;
  const std::vector<const HeaderAttribute*> attributes = OfStream(inStream);
  if (inIndex >= attributes.size()) return E_INVALIDARG;
  const HeaderAttribute& attribute = *attributes[inIndex];
  const WORD nameLength = WORD(std::min<size_t>(attribute.mName.size() + 1, 0xFFFF));
  const DWORD valueLength = DWORD(attribute.mValue.size());
  bool tooSmall = false;
  if (ioNameLength != nullptr) {
    if (outName != nullptr && *ioNameLength < nameLength) tooSmall = true;
  }
  if (outValue != nullptr && *ioLength < valueLength) tooSmall = true;
  if (ioNameLength != nullptr) *ioNameLength = nameLength;
  *ioLength = valueLength;
  if (outType != nullptr) *outType = attribute.mType;
  if (outLanguage != nullptr) *outLanguage = 0;
  if (tooSmall) return STRSAFE_E_INSUFFICIENT_BUFFER;
  if (outName != nullptr && ioNameLength != nullptr) {
    std::memcpy(outName, attribute.mName.data(), (nameLength - 1) * sizeof(char16_t));
    outName[nameLength - 1] = 0;
  }
  if (outValue != nullptr && valueLength > 0) std::memcpy(outValue, attribute.mValue.data(), valueLength);
  return S_OK;
}

}  // namespace platform::wm
