// A secondary buffer: a ring of bytes in one format that its output plays, round and round when
// looping. The play cursor is the ring offset the output has played to; the write cursor the
// offset it has taken sound to. Parts handed out by Lock are not read by the output until they
// are unlocked (it plays silence there instead), so a late write never races the output.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dsound/DSoundInterfaces.h"
#include "platform/dsound/SoundOutput.h"

namespace platform::dsound {

class SecondaryBufferImpl final : public ComObject<IDirectSoundBuffer8> {
public:
  // A buffer of the description playing to ALSA or to the null output. DSERR_BADFORMAT for a
  // format this output cannot play, DSERR_INVALIDPARAM for a size out of range or not a whole
  // number of blocks, DSERR_ALLOCATED when the device does not open.
  static HRESULT Create(const DSBUFFERDESC& inDescription, bool inAlsa, IDirectSoundBuffer** outBuffer);

  HRESULT GetCurrentPosition(DWORD* outPlay, DWORD* outWrite) override;
  HRESULT SetFormat(const WAVEFORMATEX* inFormat) override;
  HRESULT GetStatus(DWORD* outStatus) override;
  HRESULT GetVolume(LONG* outVolume) override;
  HRESULT Lock(DWORD inOffset, DWORD inBytes, void** outPart1, DWORD* outBytes1, void** outPart2, DWORD* outBytes2,
               DWORD inFlags) override;
  HRESULT Unlock(void* inPart1, DWORD inBytes1, void* inPart2, DWORD inBytes2) override;
  HRESULT Play(DWORD inReserved, DWORD inPriority, DWORD inFlags) override;
  HRESULT Stop() override;
  HRESULT SetCurrentPosition(DWORD inPosition) override;
  HRESULT SetVolume(LONG inVolume) override;
  HRESULT Restore() override;

private:
  struct Range {
    uint32_t mOffset;
    uint32_t mBytes;
  };

  SecondaryBufferImpl(const SampleFormat& inFormat, DWORD inFlags, uint32_t inSize,
                      std::unique_ptr<SoundOutput> inOutput);
  ~SecondaryBufferImpl() override;

  // Under mControl.
  void CheckLost();
  // The cursors now; a buffer that played through to its end stops there.
  void Cursors(uint32_t& outPlay, uint32_t& outWrite);
  bool StartOutput();
  void StopOutput();

  // On the output's thread.
  void Pull(uint8_t* outBytes, uint32_t inCount);
  // Under mData: copies the ring's bytes at [inOffset, inOffset + inCount), silence where locked.
  void CopyOut(uint32_t inOffset, uint32_t inCount, uint8_t* outBytes) const;
  bool Overlaps(uint32_t inOffset, uint32_t inBytes) const;

  const SampleFormat mFormat;
  const DWORD mFlags;
  const uint32_t mSize;
  const uint8_t mSilence;
  std::unique_ptr<SoundOutput> mOutput;

  // Playing, where it started (or the stopped play cursor), loss. Taken before mData.
  std::mutex mControl;
  bool mPlaying = false;
  bool mLooping = false;
  bool mLost = false;
  uint32_t mPosition = 0;

  // What the output reads: the ring outside locked parts, the volume, how far it has pulled.
  std::mutex mData;
  std::vector<uint8_t> mRing;
  std::vector<Range> mLocked;
  LONG mVolume = DSBVOLUME_MAX;
  uint32_t mPullStart = 0;
  uint64_t mPulled = 0;
  bool mPullLooping = false;
};

}  // namespace platform::dsound
