// GUIDs of the media session, the source resolver and topologies that the core's table does not
// hold: major types of streams that are neither audio nor video, subtypes of compressed streams a
// source describes, the network statistics property set.
#pragma once

#include "platform/mf/MfGuids.h"

namespace platform::mf {

// Streams of timed text and of anything else.
inline constexpr GUID MFMediaType_Text = MakeFormatSubtype(FourCC("txts"));
inline constexpr GUID MFMediaType_Binary = MakeFormatSubtype(FourCC("bins"));

// Compressed video and audio a media source can describe (the core holds H264, MJPG and MP4V).
inline constexpr GUID MFVideoFormat_HEVC = MakeFormatSubtype(FourCC("HEVC"));
inline constexpr GUID MFVideoFormat_VP80 = MakeFormatSubtype(FourCC("VP80"));
inline constexpr GUID MFVideoFormat_VP90 = MakeFormatSubtype(FourCC("VP90"));
inline constexpr GUID MFVideoFormat_MP43 = MakeFormatSubtype(FourCC("MP43"));
inline constexpr GUID MFVideoFormat_MPEG2 = MakeFormatSubtype(FourCC("MPG2"));
inline constexpr GUID MFVideoFormat_Theora = MakeFormatSubtype(FourCC("theo"));
inline constexpr GUID MFAudioFormat_Vorbis = MakeFormatSubtype(FourCC("vorb"));
inline constexpr GUID MFAudioFormat_Opus = MakeFormatSubtype(FourCC("Opus"));
inline constexpr GUID MFAudioFormat_FLAC = MakeFormatSubtype(0xF1AC);

// The network source's statistics (PROPERTYKEY set of IPropertyStore).
inline constexpr GUID MFNETSOURCE_STATISTICS = MakeGuid("3CB1F274-0505-4C5D-AE71-0A556344EFA1");

}  // namespace platform::mf
