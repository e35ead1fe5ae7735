#include "platform/mf/session/StreamMediaTypes.h"

#include <array>
#include <cstring>

#include "platform/mf/MfApi.h"
#include "platform/mf/session/MfSessionGuids.h"

namespace platform::mf {

namespace {

// Subtypes of compressed streams by the caps' structure name (and a field that tells versions
// apart, when one does).
struct CompressedSubtype {
  const char* mName;
  const char* mField;
  int mValue;
  GUID mSubtype;
};
const std::array kCompressedSubtypes = {
    CompressedSubtype{"video/x-h264", nullptr, 0, MFVideoFormat_H264},
    CompressedSubtype{"video/x-h265", nullptr, 0, MFVideoFormat_HEVC},
    CompressedSubtype{"image/jpeg", nullptr, 0, MFVideoFormat_MJPG},
    CompressedSubtype{"video/mpeg", "mpegversion", 4, MFVideoFormat_MP4V},
    CompressedSubtype{"video/mpeg", "mpegversion", 2, MFVideoFormat_MPEG2},
    CompressedSubtype{"video/x-vp8", nullptr, 0, MFVideoFormat_VP80},
    CompressedSubtype{"video/x-vp9", nullptr, 0, MFVideoFormat_VP90},
    CompressedSubtype{"video/x-divx", nullptr, 0, MFVideoFormat_MP43},
    CompressedSubtype{"video/x-msmpeg", nullptr, 0, MFVideoFormat_MP43},
    CompressedSubtype{"video/x-theora", nullptr, 0, MFVideoFormat_Theora},
    CompressedSubtype{"audio/mpeg", "mpegversion", 1, MFAudioFormat_MP3},
    CompressedSubtype{"audio/mpeg", "mpegversion", 4, MFAudioFormat_AAC},
    CompressedSubtype{"audio/x-vorbis", nullptr, 0, MFAudioFormat_Vorbis},
    CompressedSubtype{"audio/x-opus", nullptr, 0, MFAudioFormat_Opus},
    CompressedSubtype{"audio/x-flac", nullptr, 0, MFAudioFormat_FLAC},
};

// Decoded video formats by GStreamer's name.
struct RawSubtype {
  const char* mFormat;
  GUID mSubtype;
};
const std::array kRawSubtypes = {
    RawSubtype{"BGRx", MFVideoFormat_RGB32}, RawSubtype{"BGRA", MFVideoFormat_ARGB32},
    RawSubtype{"BGR", MFVideoFormat_RGB24},  RawSubtype{"RGB16", MFVideoFormat_RGB565},
    RawSubtype{"YUY2", MFVideoFormat_YUY2},  RawSubtype{"UYVY", MFVideoFormat_UYVY},
    RawSubtype{"YV12", MFVideoFormat_YV12},  RawSubtype{"NV12", MFVideoFormat_NV12},
    RawSubtype{"I420", MFVideoFormat_I420},  RawSubtype{"AYUV", MFVideoFormat_AYUV},
};

bool SubtypeOf(const GstStructure* inStructure, GUID& outSubtype) {
  const char* name = gst_structure_get_name(inStructure);
  if (std::strcmp(name, "video/x-raw") == 0) {
    const char* format = gst_structure_get_string(inStructure, "format");
    for (const RawSubtype& raw : kRawSubtypes) {
      if (format != nullptr && std::strcmp(raw.mFormat, format) == 0) {
        outSubtype = raw.mSubtype;
        return true;
      }
    }
    return false;
  }
  if (std::strcmp(name, "audio/x-raw") == 0) {
    const char* format = gst_structure_get_string(inStructure, "format");
    outSubtype = format != nullptr && g_str_has_prefix(format, "F") ? MFAudioFormat_Float : MFAudioFormat_PCM;
    return true;
  }
  for (const CompressedSubtype& entry : kCompressedSubtypes) {
    if (std::strcmp(entry.mName, name) != 0) continue;
    int value = 0;
    if (entry.mField != nullptr && (!gst_structure_get_int(inStructure, entry.mField, &value) || value != entry.mValue))
      continue;
    outSubtype = entry.mSubtype;
    return true;
  }
  return false;
}

}  // namespace

GUID MajorTypeOfCaps(const GstCaps* inCaps) {
  if (inCaps == nullptr || gst_caps_get_size(inCaps) == 0) return MFMediaType_Binary;
  const char* name = gst_structure_get_name(gst_caps_get_structure(inCaps, 0));
  if (g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "image/")) return MFMediaType_Video;
  if (g_str_has_prefix(name, "audio/")) return MFMediaType_Audio;
  if (g_str_has_prefix(name, "text/") || g_str_has_prefix(name, "subpicture/") ||
      g_str_has_prefix(name, "application/x-subtitle") || g_str_has_prefix(name, "application/x-ssa") ||
      g_str_has_prefix(name, "application/x-ass"))
    return MFMediaType_Text;
  return MFMediaType_Binary;
}

bool IsRawCaps(const GstCaps* inCaps) {
  if (inCaps == nullptr || gst_caps_get_size(inCaps) == 0) return false;
  const char* name = gst_structure_get_name(gst_caps_get_structure(inCaps, 0));
  return std::strcmp(name, "video/x-raw") == 0 || std::strcmp(name, "audio/x-raw") == 0;
}

HRESULT MediaTypeOfStream(const GstCaps* inCaps, UINT32 inBitrate, IMFMediaType** outType) {
  if (outType == nullptr) return E_POINTER;
  *outType = nullptr;
  ComPtr<IMFMediaType> type;
  HRESULT result = MFCreateMediaType(type.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;
  const GUID major = MajorTypeOfCaps(inCaps);
  type->SetGUID(MF_MT_MAJOR_TYPE, major);
  const GstStructure* structure =
      inCaps != nullptr && gst_caps_get_size(inCaps) > 0 ? gst_caps_get_structure(inCaps, 0) : nullptr;
  if (structure != nullptr) {
    GUID subtype{};
    if (SubtypeOf(structure, subtype)) type->SetGUID(MF_MT_SUBTYPE, subtype);
    type->SetUINT32(MF_MT_COMPRESSED, IsRawCaps(inCaps) ? 0 : 1);
    int width = 0;
    int height = 0;
    if (gst_structure_get_int(structure, "width", &width) && gst_structure_get_int(structure, "height", &height) &&
        width > 0 && height > 0)
      MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, static_cast<UINT32>(width), static_cast<UINT32>(height));
    int numerator = 0;
    int denominator = 0;
    if (gst_structure_get_fraction(structure, "framerate", &numerator, &denominator) && numerator > 0 &&
        denominator > 0)
      MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, static_cast<UINT32>(numerator), static_cast<UINT32>(denominator));
    if (gst_structure_get_fraction(structure, "pixel-aspect-ratio", &numerator, &denominator) && numerator > 0 &&
        denominator > 0)
      MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, static_cast<UINT32>(numerator),
                          static_cast<UINT32>(denominator));
  }
  if (inBitrate > 0) type->SetUINT32(MF_MT_AVG_BITRATE, inBitrate);
  *outType = type.Detach();
  return S_OK;
}

}  // namespace platform::mf
