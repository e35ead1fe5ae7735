// The types, constants and result codes of the Windows Media reader: statuses, attribute types,
// offset formats, sample flags, the media-type record and the identifiers of media types and sample
// properties.
#pragma once

#include "platform/com/Guid.h"
#include "platform/wintypes/HResult.h"
#include "platform/wintypes/WinTypes.h"
#include "platform/ks/KsMedia.h"

namespace platform::wm {

using namespace platform::com;

using QWORD = uint64_t;
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

// The reader's media type is DirectShow's record: the format block follows in the same allocation
// when the reader hands one out.
using WM_MEDIA_TYPE = ks::AM_MEDIA_TYPE;
using ks::BITMAPINFOHEADER;
using ks::VIDEOINFOHEADER;
using ks::WAVEFORMATEX;

// What the reader reports through IWMStatusCallback::OnStatus.
enum WMT_STATUS : int32_t {
  WMT_ERROR = 0,
  WMT_OPENED = 1,
  WMT_BUFFERING_START = 2,
  WMT_BUFFERING_STOP = 3,
  WMT_EOF = 4,
  WMT_END_OF_SEGMENT = 5,
  WMT_STARTED = 11,
  WMT_STOPPED = 12,
  WMT_CLOSED = 13,
  WMT_TIMER = 15,
};

// Types of header attributes and output settings.
enum WMT_ATTR_DATATYPE : int32_t {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,  // UTF-16 with its terminator; the length counts bytes
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,  // 4 bytes
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
};

// Units of IWMReaderAdvanced3::StartAtPosition's start and duration (both QWORDs).
enum WMT_OFFSET_FORMAT : int32_t {
  WMT_OFFSET_FORMAT_100NS = 0,
  WMT_OFFSET_FORMAT_FRAME_NUMBERS = 1,  // 1-based frame numbers of the named video stream
};

enum WMT_STREAM_SELECTION : int32_t { WMT_OFF = 0, WMT_CLEANPOINT_ONLY = 1, WMT_ON = 2 };

// WMCreateReader's rights.
inline constexpr DWORD WMT_RIGHT_PLAYBACK = 0x00000001;

// Flags of a delivered sample.
inline constexpr DWORD WM_SF_CLEANPOINT = 0x1;     // a key frame (every audio sample)
inline constexpr DWORD WM_SF_DISCONTINUITY = 0x2;  // the first sample of its output after a seek
inline constexpr DWORD WM_SF_DATALOSS = 0x4;       // samples of this output were lost before it

// Start's start time that means "from the current position".
inline constexpr QWORD kStartAtCurrentPosition = ~QWORD(0);

// Media types, subtypes and format blocks.
inline constexpr GUID WMMEDIATYPE_Video = ks::MEDIATYPE_Video;
inline constexpr GUID WMMEDIATYPE_Audio = ks::MEDIATYPE_Audio;
inline constexpr GUID WMMEDIASUBTYPE_RGB24 = ks::MEDIASUBTYPE_RGB24;
inline constexpr GUID WMMEDIASUBTYPE_RGB32 = ks::MEDIASUBTYPE_RGB32;
inline constexpr GUID WMMEDIASUBTYPE_ARGB32 = ks::MEDIASUBTYPE_ARGB32;
inline constexpr GUID WMMEDIASUBTYPE_RGB565 = ks::MEDIASUBTYPE_RGB565;
inline constexpr GUID WMMEDIASUBTYPE_YV12 = ks::MEDIASUBTYPE_YV12;
inline constexpr GUID WMMEDIASUBTYPE_I420 = ks::MEDIASUBTYPE_I420;
inline constexpr GUID WMMEDIASUBTYPE_NV12 = ks::MEDIASUBTYPE_NV12;
inline constexpr GUID WMMEDIASUBTYPE_YUY2 = ks::MEDIASUBTYPE_YUY2;
inline constexpr GUID WMMEDIASUBTYPE_UYVY = ks::MEDIASUBTYPE_UYVY;
inline constexpr GUID WMMEDIASUBTYPE_PCM = ks::MEDIASUBTYPE_PCM;
inline constexpr GUID WMFORMAT_VideoInfo = ks::FORMAT_VideoInfo;
inline constexpr GUID WMFORMAT_WaveFormatEx = ks::FORMAT_WaveFormatEx;

// The sample property that carries a video sample's pixel aspect: 2 bytes, X then Y.
inline constexpr GUID WM_SampleExtensionGUID_PixelAspectRatio = MakeGuid("1B1EE554-F9EA-4BC8-821A-376B74E4C4B8");

// Result codes of the reader and its buffers.
inline constexpr HRESULT NS_E_INVALID_REQUEST = MakeHResult(0xC00D002B);   // not in this state
inline constexpr HRESULT NS_E_UNRECOGNIZED_STREAM_TYPE = MakeHResult(0xC00D0026);  // nothing playable
inline constexpr HRESULT NS_E_INVALID_DATA = MakeHResult(0xC00D002F);      // the content is damaged
inline constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = MakeHResult(0xC00D0BB8);  // of no container it plays
inline constexpr HRESULT NS_E_INVALID_OUTPUT_FORMAT = MakeHResult(0xC00D0BBB);
inline constexpr HRESULT NS_E_UNSUPPORTED_PROPERTY = MakeHResult(0xC00D0BCD);
inline constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = MakeHResult(0x8007007A);

// Names of the header attributes the reader answers.
inline constexpr const WCHAR* kAttributeDuration = u"Duration";                // QWORD, 100 ns (stream 0)
inline constexpr const WCHAR* kAttributeSeekable = u"Seekable";                // BOOL (stream 0)
inline constexpr const WCHAR* kAttributeStridable = u"Stridable";              // BOOL (stream 0)
inline constexpr const WCHAR* kAttributeCurrentBitrate = u"CurrentBitrate";    // DWORD, bits/s (stream 0)
inline constexpr const WCHAR* kAttributeAspectRatioX = u"AspectRatioX";        // DWORD (video stream)
inline constexpr const WCHAR* kAttributeAspectRatioY = u"AspectRatioY";        // DWORD (video stream)
inline constexpr const WCHAR* kAttributeNumberOfFrames = u"NumberOfFrames";    // QWORD (video stream)
inline constexpr const WCHAR* kAttributeVideoFrameRate = u"WM/VideoFrameRate"; // DWORD, rounded fps
// The decoder that plays a video stream, "FFmpeg NAME (LONG NAME)": the reader's word for the codec
// list a Windows Media header carries.
inline constexpr const WCHAR* kAttributeVideoDecoder = u"VideoDecoder";  // STRING (video stream)
// The output setting that makes an output's samples come that many milliseconds early (DWORD).
inline constexpr const WCHAR* kSettingEarlyDataDelivery = u"EarlyDataDelivery";

}  // namespace platform::wm
