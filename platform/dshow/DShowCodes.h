// The result codes, event codes, merits and time formats of the graph layer.
#pragma once

#include "platform/wintypes/HResult.h"
#include "platform/com/Guid.h"

namespace platform::dshow {

using com::MakeHResult;
using com::HRESULT;

inline constexpr HRESULT VFW_S_PARTIAL_RENDER = MakeHResult(0x00040242);
inline constexpr HRESULT VFW_S_CANT_CUE = MakeHResult(0x00040268);
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeHResult(0x80040200);
inline constexpr HRESULT VFW_E_NEED_OWNER = MakeHResult(0x80040202);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeHResult(0x80040204);
inline constexpr HRESULT VFW_E_FILTER_ACTIVE = MakeHResult(0x80040205);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeHResult(0x80040207);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeHResult(0x80040208);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHResult(0x80040209);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = MakeHResult(0x8004020A);
inline constexpr HRESULT VFW_E_RUNTIME_ERROR = MakeHResult(0x8004020B);
inline constexpr HRESULT VFW_E_BUFFER_NOTSET = MakeHResult(0x8004020C);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = MakeHResult(0x8004020D);
inline constexpr HRESULT VFW_E_BADALIGN = MakeHResult(0x8004020E);
inline constexpr HRESULT VFW_E_NO_CLOCK = MakeHResult(0x80040213);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = MakeHResult(0x80040217);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = MakeHResult(0x80040218);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeHResult(0x8004022A);
inline constexpr HRESULT VFW_E_WRONG_STATE = MakeHResult(0x80040227);
inline constexpr HRESULT VFW_E_START_TIME_AFTER_END = MakeHResult(0x80040228);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MakeHResult(0x80040249);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = MakeHResult(0x80040240);
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = MakeHResult(0x80040265);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = MakeHResult(0x8004022D);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT = MakeHResult(0x80040268);
inline constexpr HRESULT VFW_E_TIME_ALREADY_PASSED = MakeHResult(0x8004024A);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = MakeHResult(0x8004025F);
inline constexpr HRESULT VFW_E_CIRCULAR_GRAPH = MakeHResult(0x80040256);
inline constexpr HRESULT VFW_E_DUPLICATE_NAME = MakeHResult(0x8004023E);

// Event codes the graph and its filters raise.
inline constexpr long EC_COMPLETE = 0x01;
inline constexpr long EC_USERABORT = 0x02;
inline constexpr long EC_ERRORABORT = 0x03;
inline constexpr long EC_TIME = 0x04;
inline constexpr long EC_REPAINT = 0x05;
inline constexpr long EC_STREAM_ERROR_STOPPED = 0x06;
inline constexpr long EC_STREAM_ERROR_STILLPLAYING = 0x07;
inline constexpr long EC_PALETTE_CHANGED = 0x09;
inline constexpr long EC_VIDEO_SIZE_CHANGED = 0x0A;
inline constexpr long EC_QUALITY_CHANGE = 0x0B;
inline constexpr long EC_SHUTTING_DOWN = 0x0C;
inline constexpr long EC_CLOCK_CHANGED = 0x0D;
inline constexpr long EC_PAUSED = 0x0E;
inline constexpr long EC_LENGTH_CHANGED = 0x1E;
inline constexpr long EC_DVD_DOMAIN_CHANGE = 0x101;
inline constexpr long EC_DVD_TITLE_CHANGE = 0x102;
inline constexpr long EC_DVD_CHAPTER_START = 0x103;
inline constexpr long EC_DVD_SUBPICTURE_STREAM_CHANGE = 0x105;
inline constexpr long EC_DVD_BUTTON_CHANGE = 0x107;
inline constexpr long EC_DVD_VALID_UOPS_CHANGE = 0x108;
inline constexpr long EC_DVD_STILL_ON = 0x109;
inline constexpr long EC_DVD_STILL_OFF = 0x10A;
inline constexpr long EC_DVD_ERROR = 0x10C;
inline constexpr long EC_DVD_NO_FP_PGC = 0x10F;
inline constexpr long EC_DVD_PARENTAL_LEVEL_CHANGE = 0x111;
inline constexpr long EC_DVD_CURRENT_HMSF_TIME = 0x11A;

// Filter merits: candidates of automatic connection are tried from the highest down; filters at
// or below "do not use" are never chosen automatically.
inline constexpr uint32_t MERIT_PREFERRED = 0x800000;
inline constexpr uint32_t MERIT_NORMAL = 0x600000;
inline constexpr uint32_t MERIT_UNLIKELY = 0x400000;
inline constexpr uint32_t MERIT_DO_NOT_USE = 0x200000;

inline constexpr com::GUID TIME_FORMAT_NONE = com::MakeGuid("00000000-0000-0000-0000-000000000000");
inline constexpr com::GUID TIME_FORMAT_FRAME = com::MakeGuid("7B785570-8C82-11CF-BC0C-00AA00AC74F6");
inline constexpr com::GUID TIME_FORMAT_BYTE = com::MakeGuid("7B785571-8C82-11CF-BC0C-00AA00AC74F6");
inline constexpr com::GUID TIME_FORMAT_SAMPLE = com::MakeGuid("7B785572-8C82-11CF-BC0C-00AA00AC74F6");
inline constexpr com::GUID TIME_FORMAT_FIELD = com::MakeGuid("7B785573-8C82-11CF-BC0C-00AA00AC74F6");
inline constexpr com::GUID TIME_FORMAT_MEDIA_TIME = com::MakeGuid("7B785574-8C82-11CF-BC0C-00AA00AC74F6");

using com::GUID_NULL;

inline constexpr com::CLSID CLSID_FilterGraph = com::MakeGuid("E436EBB3-524F-11CE-9F53-0020AF0BA770");
inline constexpr com::CLSID CLSID_SystemClock = com::MakeGuid("E436EBB1-524F-11CE-9F53-0020AF0BA770");

// Seeking capabilities and positioning flags.
inline constexpr uint32_t AM_SEEKING_CanSeekAbsolute = 0x1;
inline constexpr uint32_t AM_SEEKING_CanSeekForwards = 0x2;
inline constexpr uint32_t AM_SEEKING_CanSeekBackwards = 0x4;
inline constexpr uint32_t AM_SEEKING_CanGetCurrentPos = 0x8;
inline constexpr uint32_t AM_SEEKING_CanGetStopPos = 0x10;
inline constexpr uint32_t AM_SEEKING_CanGetDuration = 0x20;

inline constexpr uint32_t AM_SEEKING_NoPositioning = 0x0;
inline constexpr uint32_t AM_SEEKING_AbsolutePositioning = 0x1;
inline constexpr uint32_t AM_SEEKING_RelativePositioning = 0x2;
inline constexpr uint32_t AM_SEEKING_IncrementalPositioning = 0x3;
inline constexpr uint32_t AM_SEEKING_PositioningBitsMask = 0x3;

// Sample flags of IMediaSample2 and the interlace bits of VIDEOINFOHEADER2.
inline constexpr uint32_t AM_SAMPLE_SPLICEPOINT = 0x1;
inline constexpr uint32_t AM_SAMPLE_PREROLL = 0x2;
inline constexpr uint32_t AM_SAMPLE_DATADISCONTINUITY = 0x4;
inline constexpr uint32_t AM_SAMPLE_TYPECHANGED = 0x8;
inline constexpr uint32_t AM_SAMPLE_TIMEVALID = 0x10;
inline constexpr uint32_t AM_SAMPLE_STOPVALID = 0x100;
inline constexpr uint32_t AM_VIDEO_FLAG_FIELD1FIRST = 0x4;
inline constexpr uint32_t AM_VIDEO_FLAG_WEAVE = 0x8;
inline constexpr uint32_t AMINTERLACE_IsInterlaced = 0x1;
inline constexpr uint32_t AMINTERLACE_DisplayModeBobOrWeave = 0x80;

inline constexpr uint32_t AM_GBF_PREVFRAMESKIPPED = 0x1;
inline constexpr uint32_t AM_GBF_NOTASYNCPOINT = 0x2;
inline constexpr uint32_t AM_GBF_NOWAIT = 0x4;

inline constexpr uint32_t AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1;
inline constexpr uint32_t AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2;

}  // namespace platform::dshow

namespace platform::dshow {
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = MakeHResult(0x00040103);
inline constexpr HRESULT VFW_E_NOT_STOPPED = MakeHResult(0x80040224);
inline constexpr HRESULT VFW_E_SIZENOTSET = MakeHResult(0x80040212);
inline constexpr HRESULT VFW_E_TIMEOUT = MakeHResult(0x8004022E);
inline constexpr HRESULT VFW_E_NO_TRANSPORT = MakeHResult(0x80040266);
}  // namespace platform::dshow

namespace platform::dshow {
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = MakeHResult(0x80040251);
}  // namespace platform::dshow

namespace platform::dshow {
// Property sets: an unknown id of a known set, and an unknown set.
inline constexpr HRESULT E_PROP_ID_UNSUPPORTED = MakeHResult(0x80070490);
inline constexpr HRESULT E_PROP_SET_UNSUPPORTED = MakeHResult(0x80070492);
}  // namespace platform::dshow
