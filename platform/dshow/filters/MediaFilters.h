// The filters that bring real content into graphs: the capture filter of cameras and
// test-pattern devices, the movie file source and the audio renderer, all over GStreamer.
#pragma once

#include "platform/devices/V4l2Scan.h"
#include "platform/dshow/FilterMapper.h"

#include <cstdint>

namespace platform::dshow {

using devices::CLSID_V4l2CaptureFilter;
inline constexpr CLSID CLSID_GstFileSource = MakeGuid("DB67B28F-2CC6-426F-B02B-6C25D651EA72");
inline constexpr CLSID CLSID_GstAudioRenderer = MakeGuid("24DF105F-6A20-44D8-8F44-5AD6F5FD2473");

// The registrations: the file source opens files of any extension; the audio renderer takes PCM.
FilterRegistration FileSourceRegistration();
FilterRegistration AudioRendererRegistration();

// Registers the three classes in the class table and the file source and audio renderer with the
// graph builder; a program calls it once at start.
void RegisterMediaFilters();

// The largest video frame the movie file source decodes (0 x 0: any). A movie with larger frames
// fails to load with HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED) before its frames are decoded, and
// the reason goes to the debug output.
void SetMovieFrameLimit(uint32_t inWidth, uint32_t inHeight);

}  // namespace platform::dshow
