// The types, flags, limits and result codes of the sound output: buffer descriptions, the
// extensible wave format, cooperative levels, and the identifier of the default playback device.
#pragma once

#include "platform/com/Guid.h"
#include "platform/wintypes/HResult.h"
#include "platform/wintypes/WinTypes.h"
#include "platform/ks/KsMedia.h"

namespace platform::dsound {

using namespace platform::com;

using ks::WAVEFORMATEX;
using ks::WAVE_FORMAT_PCM;
inline constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 3;
inline constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// The wave format with its extension (cbSize 22): valid bits, speaker positions, sample kind.
#pragma pack(push, 1)
struct WAVEFORMATEXTENSIBLE {
  WAVEFORMATEX Format;
  WORD wValidBitsPerSample;
  DWORD dwChannelMask;
  GUID SubFormat;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);

inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = MakeGuid("00000001-0000-0010-8000-00AA00389B71");
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = MakeGuid("00000003-0000-0010-8000-00AA00389B71");

// No window is ever handed over here; the handle only keeps the call's shape.
using HWND = void*;

// What a buffer is asked to be. The primary buffer has no size and no format of its own.
struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
  GUID guid3DAlgorithm;
};
static_assert(sizeof(DSBUFFERDESC) == 40);

// Buffer capabilities (DSBUFFERDESC::dwFlags).
inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
inline constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

// Play, Lock and GetStatus flags.
inline constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
inline constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
inline constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;
inline constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
inline constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
inline constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;

// Cooperative levels: the primary buffer's format may be set from the priority level on.
inline constexpr DWORD DSSCL_NORMAL = 1;
inline constexpr DWORD DSSCL_PRIORITY = 2;
inline constexpr DWORD DSSCL_EXCLUSIVE = 3;
inline constexpr DWORD DSSCL_WRITEPRIMARY = 4;

// Limits of secondary buffers: size in bytes, volume in hundredths of a decibel, rate in hertz.
inline constexpr DWORD DSBSIZE_MIN = 4;
inline constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;
inline constexpr LONG DSBVOLUME_MIN = -10000;
inline constexpr LONG DSBVOLUME_MAX = 0;
inline constexpr DWORD DSBFREQUENCY_MIN = 100;
inline constexpr DWORD DSBFREQUENCY_MAX = 200000;
inline constexpr WORD kMaxChannels = 8;

// The default playback device (a null device identifier means the same).
inline constexpr GUID DSDEVID_DefaultPlayback = MakeGuid("DEF00000-9C6D-47ED-AAF1-4DDA8F2B5C03");

inline constexpr HRESULT DSERR_ALLOCATED = MakeHResult(0x8878000A);       // the device is in use
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = MakeHResult(0x8878001E);  // the buffer lacks the control
inline constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DSERR_INVALIDCALL = MakeHResult(0x88780032);     // not in this state or buffer
inline constexpr HRESULT DSERR_PRIOLEVELNEEDED = MakeHResult(0x88780046);
inline constexpr HRESULT DSERR_BADFORMAT = MakeHResult(0x88780064);
inline constexpr HRESULT DSERR_NODRIVER = MakeHResult(0x88780078);        // no such device
inline constexpr HRESULT DSERR_BUFFERLOST = MakeHResult(0x88780096);      // Restore, then write again
inline constexpr HRESULT DSERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;

}  // namespace platform::dsound
