#include "platform/gst/GstCaps.h"

#include <gst/audio/audio.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <cstring>

namespace platform::gst {

using namespace platform::ks;

namespace {

constexpr DWORD FourCC(char a, char b, char c, char d) {
  return DWORD(uint8_t(a)) | DWORD(uint8_t(b)) << 8 | DWORD(uint8_t(c)) << 16 | DWORD(uint8_t(d)) << 24;
}

struct Plane {
  long mRowBytes;
  long mRows;
};

long RgbStride(int inWidth, int inBits) { return ((static_cast<long>(inWidth) * inBits + 31) / 32) * 4; }

// The planes of a frame in DirectShow's layout, in memory order.
std::vector<Plane> PlanesOf(const VideoFormatEntry& inEntry, int inWidth, int inHeight) {
  const long w = inWidth;
  const long h = inHeight;
  const long halfW = (w + 1) / 2;
  const long halfH = (h + 1) / 2;
  const GUID& s = inEntry.mSubtype;
  if (s == MEDIASUBTYPE_YV12 || s == MEDIASUBTYPE_I420) return {{w, h}, {halfW, halfH}, {halfW, halfH}};
  if (s == MEDIASUBTYPE_NV12) return {{w, h}, {2 * halfW, halfH}};
  if (s == MEDIASUBTYPE_YUY2 || s == MEDIASUBTYPE_UYVY) return {{2 * halfW * 2, h}};
  return {{RgbStride(inWidth, inEntry.mBitCount), h}};
}

// Full-range YUV (JPEG's, and what decoders of JPEG-coded video hand out) brought to the studio
// levels that YUV in a DirectShow type carries: luma 0..255 to 16..235, chroma to 16..240 about 128.
struct StudioLevels {
  StudioLevels() {
    for (int v = 0; v < 256; ++v) {
      mLuma[v] = static_cast<uint8_t>(16 + (v * 219 + 127) / 255);
      mChroma[v] = static_cast<uint8_t>(std::clamp(128 + static_cast<int>(std::lround((v - 128) * 224.0 / 255.0)), 16, 240));
    }
  }
  uint8_t mLuma[256];
  uint8_t mChroma[256];
};

// One row of plane inPlane of a full-range frame of the entry's format, in place.
void ToStudioLevels(const VideoFormatEntry& inEntry, size_t inPlane, uint8_t* ioRow, long inBytes) {
  static const StudioLevels kLevels;
  const GUID& s = inEntry.mSubtype;
  if (s == MEDIASUBTYPE_YUY2 || s == MEDIASUBTYPE_UYVY) {
    // Packed: Y U Y V, or U Y V Y.
    const int lumaAt = s == MEDIASUBTYPE_YUY2 ? 0 : 1;
    for (long i = 0; i < inBytes; ++i) ioRow[i] = (i & 1) == lumaAt ? kLevels.mLuma[ioRow[i]] : kLevels.mChroma[ioRow[i]];
    return;
  }
  const uint8_t* table = inPlane == 0 ? kLevels.mLuma : kLevels.mChroma;
  for (long i = 0; i < inBytes; ++i) ioRow[i] = table[ioRow[i]];
}

// The header, followed by the three colour masks of a 5-6-5 format.
template <typename Header>
void SetVideoFormatBlock(dshow::CMediaType& ioType, const Header& inHeader, bool inMasks) {
  constexpr DWORD kMasks[3] = {0xF800, 0x07E0, 0x001F};
  const ULONG length = sizeof(Header) + (inMasks ? sizeof(kMasks) : 0);
  BYTE* block = ioType.AllocFormatBuffer(length);
  if (block == nullptr) return;
  std::memcpy(block, &inHeader, sizeof(Header));
  if (inMasks) std::memcpy(block + sizeof(Header), kMasks, sizeof(kMasks));
}

}  // namespace

const std::vector<VideoFormatEntry>& VideoFormatTable() {
  static const std::vector<VideoFormatEntry> table = {
      {MEDIASUBTYPE_MJPG, nullptr, FourCC('M', 'J', 'P', 'G'), 24, false},
      {MEDIASUBTYPE_RGB32, "BGRx", BI_RGB, 32, true},
      {MEDIASUBTYPE_ARGB32, "BGRA", BI_RGB, 32, true},
      {MEDIASUBTYPE_RGB24, "BGR", BI_RGB, 24, true},
      {MEDIASUBTYPE_RGB565, "RGB16", BI_BITFIELDS, 16, true},
      {MEDIASUBTYPE_YUY2, "YUY2", FourCC('Y', 'U', 'Y', '2'), 16, false},
      {MEDIASUBTYPE_UYVY, "UYVY", FourCC('U', 'Y', 'V', 'Y'), 16, false},
      {MEDIASUBTYPE_YV12, "YV12", FourCC('Y', 'V', '1', '2'), 12, false},
      {MEDIASUBTYPE_NV12, "NV12", FourCC('N', 'V', '1', '2'), 12, false},
      {MEDIASUBTYPE_I420, "I420", FourCC('I', '4', '2', '0'), 12, false},
  };
  return table;
}

const VideoFormatEntry* FindVideoFormat(const GUID& inSubtype) {
  for (const VideoFormatEntry& entry : VideoFormatTable())
    if (entry.mSubtype == inSubtype) return &entry;
  return nullptr;
}

const VideoFormatEntry* FindVideoFormatByName(const std::string& inGstName) {
  for (const VideoFormatEntry& entry : VideoFormatTable())
    if (entry.mGstName != nullptr && inGstName == entry.mGstName) return &entry;
  return nullptr;
}

const VideoFormatEntry* FindVideoFormatByRecordName(const std::string& inName) {
  static const std::pair<const char*, GUID> names[] = {
      {"MJPG", MEDIASUBTYPE_MJPG},   {"RGB32", MEDIASUBTYPE_RGB32}, {"ARGB32", MEDIASUBTYPE_ARGB32},
      {"RGB24", MEDIASUBTYPE_RGB24}, {"RGB565", MEDIASUBTYPE_RGB565}, {"YUY2", MEDIASUBTYPE_YUY2},
      {"UYVY", MEDIASUBTYPE_UYVY},   {"YV12", MEDIASUBTYPE_YV12},   {"NV12", MEDIASUBTYPE_NV12},
      {"I420", MEDIASUBTYPE_I420}};
  for (const auto& [name, subtype] : names)
    if (inName == name) return FindVideoFormat(subtype);
  return nullptr;
}

bool IsMjpg(const GUID& inSubtype) { return inSubtype == MEDIASUBTYPE_MJPG; }

void RateOfInterval(REFERENCE_TIME inInterval, int& outNumerator, int& outDenominator) {
  outNumerator = 0;
  outDenominator = 1;
  if (inInterval <= 0) return;
  // Whole and NTSC rates come back as the fractions they were made from.
  for (int d : {1, 1001}) {
    const double n = std::round(1e7 * d / static_cast<double>(inInterval));
    if (n >= 1 && n <= 1e6 && IntervalOfRate(static_cast<int>(n), d) == inInterval) {
      outNumerator = static_cast<int>(n);
      outDenominator = d;
      return;
    }
  }
  if (inInterval <= INT32_MAX) {
    outNumerator = 10000000;
    outDenominator = static_cast<int>(inInterval);
  }
}

long VideoFrameSize(const VideoFormat& inFormat) {
  const VideoFormatEntry* entry = FindVideoFormat(inFormat.mSubtype);
  if (entry == nullptr || inFormat.mWidth <= 0 || inFormat.mHeight <= 0) return 0;
  if (IsMjpg(inFormat.mSubtype)) return static_cast<long>(inFormat.mWidth) * inFormat.mHeight * 3 + 4096;
  long size = 0;
  for (const Plane& plane : PlanesOf(*entry, inFormat.mWidth, inFormat.mHeight)) size += plane.mRowBytes * plane.mRows;
  return size;
}

REFERENCE_TIME IntervalOfRate(int inNumerator, int inDenominator) {
  if (inNumerator <= 0 || inDenominator <= 0) return 0;
  return static_cast<REFERENCE_TIME>(gst_util_uint64_scale_int_round(10000000, inDenominator, inNumerator));
}

dshow::CMediaType MakeVideoMediaType(const VideoFormat& inFormat) {
  dshow::CMediaType type(&MEDIATYPE_Video);
  const VideoFormatEntry* entry = FindVideoFormat(inFormat.mSubtype);
  if (entry == nullptr) return type;
  type.SetSubtype(&inFormat.mSubtype);
  const bool mjpg = IsMjpg(inFormat.mSubtype);
  const long size = VideoFrameSize(inFormat);
  type.SetTemporalCompression(false);
  if (mjpg) {
    type.SetVariableSize();
    type.lSampleSize = static_cast<ULONG>(size);
  } else {
    type.SetSampleSize(static_cast<ULONG>(size));
  }
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = inFormat.mWidth;
  header.biHeight = inFormat.mHeight;
  header.biPlanes = 1;
  header.biBitCount = entry->mBitCount;
  header.biCompression = entry->mCompression;
  header.biSizeImage = static_cast<DWORD>(size);
  const double fps = inFormat.mAvgTimePerFrame > 0 ? 1e7 / static_cast<double>(inFormat.mAvgTimePerFrame) : 0.0;
  const DWORD bitRate = static_cast<DWORD>(std::min(4294967295.0, static_cast<double>(size) * 8.0 * fps));
  const RECT frame{0, 0, inFormat.mWidth, inFormat.mHeight};
  const bool square = inFormat.mParNumerator <= 0 || inFormat.mParDenominator <= 0 ||
                      inFormat.mParNumerator == inFormat.mParDenominator;
  if (square) {
    VIDEOINFOHEADER info{};
    info.rcSource = info.rcTarget = frame;
    info.dwBitRate = bitRate;
    info.AvgTimePerFrame = inFormat.mAvgTimePerFrame;
    info.bmiHeader = header;
    type.SetFormatType(&FORMAT_VideoInfo);
    SetVideoFormatBlock(type, info, entry->mCompression == BI_BITFIELDS);
  } else {
    VIDEOINFOHEADER2 info{};
    info.rcSource = info.rcTarget = frame;
    info.dwBitRate = bitRate;
    info.AvgTimePerFrame = inFormat.mAvgTimePerFrame;
    // The picture's aspect ratio, reduced.
    uint64_t x = static_cast<uint64_t>(inFormat.mWidth) * static_cast<uint64_t>(inFormat.mParNumerator);
    uint64_t y = static_cast<uint64_t>(inFormat.mHeight) * static_cast<uint64_t>(inFormat.mParDenominator);
    const uint64_t divisor = std::max<uint64_t>(1, std::gcd(x, y));
    info.dwPictAspectRatioX = static_cast<DWORD>(x / divisor);
    info.dwPictAspectRatioY = static_cast<DWORD>(y / divisor);
    info.bmiHeader = header;
    type.SetFormatType(&FORMAT_VideoInfo2);
    SetVideoFormatBlock(type, info, entry->mCompression == BI_BITFIELDS);
  }
  return type;
}

bool VideoFormatOfMediaType(const AM_MEDIA_TYPE& inType, VideoFormat& outFormat) {
  if (!(inType.majortype == MEDIATYPE_Video) || inType.pbFormat == nullptr) return false;
  if (FindVideoFormat(inType.subtype) == nullptr) return false;
  const BITMAPINFOHEADER* header = nullptr;
  VideoFormat format;
  if (inType.formattype == FORMAT_VideoInfo && inType.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(inType.pbFormat);
    header = &info->bmiHeader;
    format.mAvgTimePerFrame = info->AvgTimePerFrame;
  } else if (inType.formattype == FORMAT_VideoInfo2 && inType.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(inType.pbFormat);
    header = &info->bmiHeader;
    format.mAvgTimePerFrame = info->AvgTimePerFrame;
    if (info->dwPictAspectRatioX > 0 && info->dwPictAspectRatioY > 0 && header->biWidth > 0 && header->biHeight != 0) {
      // Pixel aspect = picture aspect x height / width.
      const uint64_t n = static_cast<uint64_t>(info->dwPictAspectRatioX) * static_cast<uint64_t>(std::abs(header->biHeight));
      const uint64_t d = static_cast<uint64_t>(info->dwPictAspectRatioY) * static_cast<uint64_t>(header->biWidth);
      const uint64_t divisor = std::max<uint64_t>(1, std::gcd(n, d));
      if (n / divisor <= INT32_MAX && d / divisor <= INT32_MAX) {
        format.mParNumerator = static_cast<int>(n / divisor);
        format.mParDenominator = static_cast<int>(d / divisor);
      }
    }
  } else {
    return false;
  }
  // Top-down RGB (a negative height) is not a layout these sources write.
  if (header->biWidth <= 0 || header->biHeight <= 0 || header->biWidth > 16384 || header->biHeight > 16384) return false;
  if (format.mAvgTimePerFrame < 0) return false;
  format.mSubtype = inType.subtype;
  format.mWidth = header->biWidth;
  format.mHeight = header->biHeight;
  outFormat = format;
  return true;
}

bool VideoFormatOfStructure(const GstStructure* inStructure, VideoFormat& outFormat) {
  VideoFormat format;
  const char* name = gst_structure_get_name(inStructure);
  if (g_strcmp0(name, "image/jpeg") == 0) {
    format.mSubtype = MEDIASUBTYPE_MJPG;
  } else if (g_strcmp0(name, "video/x-raw") == 0) {
    const char* raw = gst_structure_get_string(inStructure, "format");
    const VideoFormatEntry* entry = raw != nullptr ? FindVideoFormatByName(raw) : nullptr;
    if (entry == nullptr) return false;
    format.mSubtype = entry->mSubtype;
  } else {
    return false;
  }
  if (!gst_structure_get_int(inStructure, "width", &format.mWidth) ||
      !gst_structure_get_int(inStructure, "height", &format.mHeight) || format.mWidth <= 0 || format.mHeight <= 0)
    return false;
  int n = 0;
  int d = 1;
  if (gst_structure_get_fraction(inStructure, "framerate", &n, &d)) format.mAvgTimePerFrame = IntervalOfRate(n, d);
  if (gst_structure_get_fraction(inStructure, "pixel-aspect-ratio", &n, &d) && n > 0 && d > 0) {
    format.mParNumerator = n;
    format.mParDenominator = d;
  }
  outFormat = format;
  return true;
}

bool VideoFormatOfCaps(const GstCaps* inCaps, VideoFormat& outFormat) {
  if (inCaps == nullptr || gst_caps_get_size(inCaps) == 0) return false;
  return VideoFormatOfStructure(gst_caps_get_structure(inCaps, 0), outFormat);
}

CapsPtr CapsOfVideoFormat(const VideoFormat& inFormat) {
  const VideoFormatEntry* entry = FindVideoFormat(inFormat.mSubtype);
  if (entry == nullptr) return nullptr;
  GstCaps* caps = entry->mGstName == nullptr
                      ? gst_caps_new_empty_simple("image/jpeg")
                      : gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, entry->mGstName, nullptr);
  gst_caps_set_simple(caps, "width", G_TYPE_INT, inFormat.mWidth, "height", G_TYPE_INT, inFormat.mHeight, nullptr);
  if (inFormat.mAvgTimePerFrame > 0) {
    int n = 0;
    int d = 1;
    RateOfInterval(inFormat.mAvgTimePerFrame, n, d);
    gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, n, d, nullptr);
  }
  if (entry->mGstName != nullptr)
    gst_caps_set_simple(caps, "pixel-aspect-ratio", GST_TYPE_FRACTION, std::max(1, inFormat.mParNumerator),
                        std::max(1, inFormat.mParDenominator), nullptr);
  return CapsPtr(caps);
}

CapsPtr RawVideoCapsOfTable() {
  GValue list = G_VALUE_INIT;
  g_value_init(&list, GST_TYPE_LIST);
  for (const VideoFormatEntry& entry : VideoFormatTable()) {
    if (entry.mGstName == nullptr) continue;
    GValue name = G_VALUE_INIT;
    g_value_init(&name, G_TYPE_STRING);
    g_value_set_string(&name, entry.mGstName);
    gst_value_list_append_and_take_value(&list, &name);
  }
  GstCaps* caps = gst_caps_new_empty_simple("video/x-raw");
  gst_caps_set_value(caps, "format", &list);
  g_value_unset(&list);
  return CapsPtr(caps);
}

long CopyVideoFrame(GstSample* inSample, const VideoFormat& inFormat, uint8_t* outData, long inSize) {
  GstBuffer* buffer = gst_sample_get_buffer(inSample);
  GstCaps* caps = gst_sample_get_caps(inSample);
  if (buffer == nullptr || caps == nullptr) return 0;
  if (IsMjpg(inFormat.mSubtype)) {
    const gsize size = gst_buffer_get_size(buffer);
    if (size == 0 || size > static_cast<gsize>(inSize)) return 0;
    gst_buffer_extract(buffer, 0, outData, size);
    return static_cast<long>(size);
  }
  const VideoFormatEntry* entry = FindVideoFormat(inFormat.mSubtype);
  VideoFormat actual;
  if (entry == nullptr || !VideoFormatOfCaps(caps, actual) || !(actual.mSubtype == inFormat.mSubtype) ||
      actual.mWidth != inFormat.mWidth || actual.mHeight != inFormat.mHeight)
    return 0;
  const long size = VideoFrameSize(inFormat);
  if (size > inSize) return 0;
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps)) return 0;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return 0;
  const std::vector<Plane> planes = PlanesOf(*entry, inFormat.mWidth, inFormat.mHeight);
  const bool fullRangeYuv = GST_VIDEO_INFO_IS_YUV(&info) && info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
  long written = 0;
  bool fits = static_cast<guint>(planes.size()) == GST_VIDEO_FRAME_N_PLANES(&frame);
  for (size_t p = 0; fits && p < planes.size(); ++p) {
    const auto* source = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
    const long stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
    const long rowBytes = std::min<long>(planes[p].mRowBytes, std::abs(stride));
    for (long row = 0; row < planes[p].mRows; ++row) {
      const long target = entry->mBottomUp ? planes[p].mRows - 1 - row : row;
      uint8_t* out = outData + written + target * planes[p].mRowBytes;
      std::memcpy(out, source + row * stride, static_cast<size_t>(rowBytes));
      if (fullRangeYuv) ToStudioLevels(*entry, p, out, rowBytes);
      if (rowBytes < planes[p].mRowBytes) std::memset(out + rowBytes, 0, static_cast<size_t>(planes[p].mRowBytes - rowBytes));
    }
    written += planes[p].mRowBytes * planes[p].mRows;
  }
  gst_video_frame_unmap(&frame);
  return fits ? written : 0;
}

dshow::CMediaType MakeAudioMediaType(const AudioFormat& inFormat) {
  dshow::CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_PCM);
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = static_cast<WORD>(inFormat.mChannels);
  wave.nSamplesPerSec = static_cast<DWORD>(inFormat.mRate);
  wave.wBitsPerSample = 16;
  wave.nBlockAlign = static_cast<WORD>(2 * inFormat.mChannels);
  wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
  type.SetSampleSize(wave.nBlockAlign);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  type.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof(wave));
  return type;
}

bool AudioFormatOfMediaType(const AM_MEDIA_TYPE& inType, AudioFormat& outFormat) {
  if (!(inType.majortype == MEDIATYPE_Audio) || !(inType.subtype == MEDIASUBTYPE_PCM) ||
      !(inType.formattype == FORMAT_WaveFormatEx) || inType.pbFormat == nullptr || inType.cbFormat < sizeof(WAVEFORMATEX))
    return false;
  WAVEFORMATEX wave;
  std::memcpy(&wave, inType.pbFormat, sizeof(wave));
  if (wave.wFormatTag != WAVE_FORMAT_PCM || wave.wBitsPerSample != 16 || wave.nChannels == 0 ||
      wave.nChannels > 8 || wave.nSamplesPerSec == 0 || wave.nSamplesPerSec > 768000 ||
      wave.nBlockAlign != 2 * wave.nChannels)
    return false;
  outFormat.mRate = static_cast<int>(wave.nSamplesPerSec);
  outFormat.mChannels = wave.nChannels;
  return true;
}

bool AudioFormatOfCaps(const GstCaps* inCaps, AudioFormat& outFormat) {
  GstAudioInfo info;
  if (inCaps == nullptr || !gst_audio_info_from_caps(&info, inCaps)) return false;
  if (GST_AUDIO_INFO_FORMAT(&info) != GST_AUDIO_FORMAT_S16LE || GST_AUDIO_INFO_CHANNELS(&info) <= 0 ||
      GST_AUDIO_INFO_CHANNELS(&info) > 8)
    return false;
  outFormat.mRate = GST_AUDIO_INFO_RATE(&info);
  outFormat.mChannels = GST_AUDIO_INFO_CHANNELS(&info);
  return true;
}

CapsPtr CapsOfAudioFormat(const AudioFormat& inFormat) {
  GstAudioInfo info;
  gst_audio_info_init(&info);
  gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, inFormat.mRate, inFormat.mChannels, nullptr);
  return CapsPtr(gst_audio_info_to_caps(&info));
}

bool DeclaredFrameSize(const GstCaps* inCaps, int& outWidth, int& outHeight) {
  if (inCaps == nullptr || gst_caps_get_size(inCaps) == 0) return false;
  const GstStructure* structure = gst_caps_get_structure(inCaps, 0);
  const char* name = gst_structure_get_name(structure);
  if (!g_str_has_prefix(name, "video/") && !g_str_has_prefix(name, "image/")) return false;
  return gst_structure_get_int(structure, "width", &outWidth) && gst_structure_get_int(structure, "height", &outHeight);
}

}  // namespace platform::gst
