// The sound output's interfaces: the device object (IDirectSound8) and its buffers
// (IDirectSoundBuffer, IDirectSoundBuffer8), and DirectSoundCreate8 that makes the device.
//
// A secondary buffer is a ring of bytes in its own format that plays round and round while it
// plays looping. Its play cursor is where the listener is; its write cursor is the first byte that
// can still be written before it is taken for playing. Both are ring offsets.
#pragma once

#include "platform/com/IUnknown.h"
#include "platform/dsound/DSoundTypes.h"

namespace platform::dsound {

class IDirectSoundBuffer : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("279AFA85-4981-11CE-A521-0020AF0BE560");
  virtual HRESULT GetCurrentPosition(DWORD* outPlay, DWORD* outWrite) = 0;
  // The primary buffer's: the format the device plays in.
  virtual HRESULT SetFormat(const WAVEFORMATEX* inFormat) = 0;
  // DSBSTATUS_ bits.
  virtual HRESULT GetStatus(DWORD* outStatus) = 0;
  virtual HRESULT GetVolume(LONG* outVolume) = 0;
  // Hands out the inBytes bytes from inOffset (the write cursor with DSBLOCK_FROMWRITECURSOR, the
  // whole ring with DSBLOCK_ENTIREBUFFER) as up to two parts: to the end of the ring, then from
  // its start. DSERR_BUFFERLOST when the buffer was lost.
  virtual HRESULT Lock(DWORD inOffset, DWORD inBytes, void** outPart1, DWORD* outBytes1, void** outPart2,
                       DWORD* outBytes2, DWORD inFlags) = 0;
  virtual HRESULT Unlock(void* inPart1, DWORD inBytes1, void* inPart2, DWORD inBytes2) = 0;
  // Plays from the play cursor; with DSBPLAY_LOOPING round and round, else to the end of the ring.
  virtual HRESULT Play(DWORD inReserved, DWORD inPriority, DWORD inFlags) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT SetCurrentPosition(DWORD inPosition) = 0;
  // Hundredths of a decibel, DSBVOLUME_MIN (silence) to DSBVOLUME_MAX; needs DSBCAPS_CTRLVOLUME.
  virtual HRESULT SetVolume(LONG inVolume) = 0;
  // A lost buffer gets its device back (stopped, its sound gone); DSERR_BUFFERLOST while it cannot.
  virtual HRESULT Restore() = 0;
};

class IDirectSoundBuffer8 : public IDirectSoundBuffer {
public:
  using Base = IDirectSoundBuffer;
  static constexpr IID kIid = MakeGuid("6825A449-7524-4D82-920F-50E36AB3AB1E");
};

class IDirectSound8 : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("C50A7E93-F395-4834-9EF6-7FA99DE50966");
  // The primary buffer (DSBCAPS_PRIMARYBUFFER, no size, no format) or a secondary buffer (its size,
  // a whole number of blocks, and its format). inOuter must be null.
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* inDescription, IDirectSoundBuffer** outBuffer,
                                    IUnknown* inOuter) = 0;
  virtual HRESULT SetCooperativeLevel(HWND inWindow, DWORD inLevel) = 0;
};

// The device: null, GUID_NULL or DSDEVID_DefaultPlayback for the default playback device, the
// only one there is. It plays through ALSA's default device when that opens, else through a null
// output that takes sound at the rate it would be played; always through the null output when the
// environment's VEK_AUDIO_OUTPUT is "null".
HRESULT DirectSoundCreate8(const GUID* inDevice, IDirectSound8** outDevice, IUnknown* inOuter);

}  // namespace platform::dsound
