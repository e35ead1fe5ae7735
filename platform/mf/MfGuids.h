// The GUIDs of the media layer, in one table: media major types and subtypes, the attribute keys of
// media types, events, presentation descriptors and topology nodes, and the services objects offer
// through IMFGetService.
#pragma once

#include "platform/com/Guid.h"
#include "platform/mf/MfTypes.h"

namespace platform::mf {

// Subtypes named by a four-character code or a format number: the code in the first 32 bits of a
// fixed base, so a subtype's first 32 bits give its bitmap format code back.
constexpr GUID MakeFormatSubtype(uint32_t inCode) {
  GUID guid = MakeGuid("00000000-0000-0010-8000-00AA00389B71");
  guid.Data1 = inCode;
  return guid;
}
constexpr uint32_t FourCC(const char (&inCode)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(inCode[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(inCode[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(inCode[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(inCode[3])) << 24;
}

// Bitmap format numbers of the RGB subtypes (the first 32 bits of their GUIDs).
inline constexpr uint32_t kFormatCodeRGB24 = 20;
inline constexpr uint32_t kFormatCodeARGB32 = 21;
inline constexpr uint32_t kFormatCodeRGB32 = 22;
inline constexpr uint32_t kFormatCodeRGB565 = 23;
inline constexpr uint32_t kFormatCodeRGB555 = 24;
inline constexpr uint32_t kFormatCodeRGB8 = 41;

// Major types.
inline constexpr GUID MFMediaType_Video = MakeFormatSubtype(FourCC("vids"));
inline constexpr GUID MFMediaType_Audio = MakeFormatSubtype(FourCC("auds"));

// Uncompressed video.
inline constexpr GUID MFVideoFormat_RGB32 = MakeFormatSubtype(kFormatCodeRGB32);
inline constexpr GUID MFVideoFormat_ARGB32 = MakeFormatSubtype(kFormatCodeARGB32);
inline constexpr GUID MFVideoFormat_RGB24 = MakeFormatSubtype(kFormatCodeRGB24);
inline constexpr GUID MFVideoFormat_RGB555 = MakeFormatSubtype(kFormatCodeRGB555);
inline constexpr GUID MFVideoFormat_RGB565 = MakeFormatSubtype(kFormatCodeRGB565);
inline constexpr GUID MFVideoFormat_RGB8 = MakeFormatSubtype(kFormatCodeRGB8);
inline constexpr GUID MFVideoFormat_YUY2 = MakeFormatSubtype(FourCC("YUY2"));
inline constexpr GUID MFVideoFormat_UYVY = MakeFormatSubtype(FourCC("UYVY"));
inline constexpr GUID MFVideoFormat_YV12 = MakeFormatSubtype(FourCC("YV12"));
inline constexpr GUID MFVideoFormat_NV12 = MakeFormatSubtype(FourCC("NV12"));
inline constexpr GUID MFVideoFormat_I420 = MakeFormatSubtype(FourCC("I420"));
inline constexpr GUID MFVideoFormat_IYUV = MakeFormatSubtype(FourCC("IYUV"));
inline constexpr GUID MFVideoFormat_AYUV = MakeFormatSubtype(FourCC("AYUV"));

// Compressed video.
inline constexpr GUID MFVideoFormat_H264 = MakeFormatSubtype(FourCC("H264"));
inline constexpr GUID MFVideoFormat_MJPG = MakeFormatSubtype(FourCC("MJPG"));
inline constexpr GUID MFVideoFormat_MP4V = MakeFormatSubtype(FourCC("MP4V"));

// Audio.
inline constexpr GUID MFAudioFormat_PCM = MakeFormatSubtype(0x0001);
inline constexpr GUID MFAudioFormat_Float = MakeFormatSubtype(0x0003);
inline constexpr GUID MFAudioFormat_MP3 = MakeFormatSubtype(0x0055);
inline constexpr GUID MFAudioFormat_AAC = MakeFormatSubtype(0x1610);

// Media-type attributes.
inline constexpr GUID MF_MT_MAJOR_TYPE = MakeGuid("48EBA18E-F8C9-4687-BF11-0A74C9F96A8F");  // GUID
inline constexpr GUID MF_MT_SUBTYPE = MakeGuid("F7E34C9A-42E8-4714-B74B-CB29D72C35E5");     // GUID
inline constexpr GUID MF_MT_ALL_SAMPLES_INDEPENDENT =
    MakeGuid("C9173739-5E56-461C-B713-46FB995CB95F");  // UINT32 bool
inline constexpr GUID MF_MT_COMPRESSED = MakeGuid("3AFD0CEE-18F2-4BA5-A110-8BEA502E1F92");  // UINT32 bool
inline constexpr GUID MF_MT_USER_DATA = MakeGuid("B6BC765F-4C3B-40A4-BD51-2535B66FE09D");   // blob
inline constexpr GUID MF_MT_AVG_BITRATE = MakeGuid("20332624-FB0D-4D9E-BD0D-CBF6786C102E");  // UINT32
inline constexpr GUID MF_MT_FRAME_SIZE = MakeGuid("1652C33D-D6B2-4012-B834-72030849A37D");   // width | height
inline constexpr GUID MF_MT_FRAME_RATE = MakeGuid("C459A2E8-3D2C-4E44-B132-FEE5156C7BB0");   // num | den
inline constexpr GUID MF_MT_PIXEL_ASPECT_RATIO =
    MakeGuid("C6376A1E-8D0A-4027-BE45-6D9A0AD39BB6");  // num | den
inline constexpr GUID MF_MT_DEFAULT_STRIDE =
    MakeGuid("644B4E48-1E02-4516-B0EB-C01CA9D49AC6");  // UINT32 holding an INT32 (negative: bottom-up)
inline constexpr GUID MF_MT_PAN_SCAN_ENABLED =
    MakeGuid("4B7F6BC3-8B13-40B2-A993-ABF630B8204E");  // UINT32 bool
inline constexpr GUID MF_MT_PAN_SCAN_APERTURE =
    MakeGuid("79614DDE-9187-48FB-B8C7-4D52689DE649");  // MFVideoArea blob
inline constexpr GUID MF_MT_MINIMUM_DISPLAY_APERTURE =
    MakeGuid("D7388766-18FE-48C6-A177-EE894867C8C4");  // MFVideoArea blob
inline constexpr GUID MF_MT_GEOMETRIC_APERTURE =
    MakeGuid("66758743-7E5F-400D-980A-AA8596C85696");  // MFVideoArea blob
inline constexpr GUID MF_MT_VIDEO_NOMINAL_RANGE =
    MakeGuid("C21B8EE5-B956-4071-8DAF-325EDF5CAB11");  // UINT32 MFNominalRange
inline constexpr GUID MF_MT_YUV_MATRIX = MakeGuid("3E23D450-2C75-4D25-A00E-B91670D12327");  // UINT32 MFVideoTransferMatrix

// Event attributes.
inline constexpr GUID MF_EVENT_TOPOLOGY_STATUS = MakeGuid("30C5018D-9A53-454B-AD9E-6D5F8FA7C43B");  // UINT32

// Presentation descriptors and topology nodes.
inline constexpr GUID MF_PD_DURATION = MakeGuid("6C990D33-BB8E-477A-8598-0D5D96FCD88A");  // UINT64, 100 ns
inline constexpr GUID MF_TOPONODE_SOURCE = MakeGuid("835C58EC-E075-4BC7-BCBA-4DE000DF9AE6");  // IUnknown
inline constexpr GUID MF_TOPONODE_PRESENTATION_DESCRIPTOR =
    MakeGuid("835C58ED-E075-4BC7-BCBA-4DE000DF9AE6");  // IUnknown
inline constexpr GUID MF_TOPONODE_STREAM_DESCRIPTOR =
    MakeGuid("835C58EF-E075-4BC7-BCBA-4DE000DF9AE6");  // IUnknown
inline constexpr GUID MF_TOPONODE_TRANSFORM_OBJECTID =
    MakeGuid("88DCC0C9-293E-4E8B-9AEB-0AD64CC016B0");  // GUID
inline constexpr GUID MF_TOPONODE_DECODER = MakeGuid("494BBD0B-B031-4E38-97C4-D5422DD618DC");  // UINT32 bool

// Services.
inline constexpr GUID MF_RATE_CONTROL_SERVICE = MakeGuid("866FA297-B802-4BF8-9DC9-5E3B6A9F53C9");
inline constexpr GUID MR_POLICY_VOLUME_SERVICE = MakeGuid("1ABAA2AC-9D3B-47C6-AB48-C59506DE784D");
inline constexpr GUID MFNETSOURCE_STATISTICS_SERVICE = MakeGuid("3CB1F275-0505-4C5D-AE71-0A556344EFA1");

}  // namespace platform::mf
