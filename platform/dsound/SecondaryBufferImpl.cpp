#include "platform/dsound/SecondaryBufferImpl.h"

#include <algorithm>
#include <cstring>

namespace platform::dsound {

namespace {

// The ring's linear pieces of a range that may wrap.
struct Piece {
  uint32_t mBegin;
  uint32_t mEnd;
};

int Pieces(uint32_t inOffset, uint32_t inBytes, uint32_t inSize, Piece outPieces[2]) {
  const uint32_t first = std::min(inBytes, inSize - inOffset);
  outPieces[0] = {inOffset, inOffset + first};
  if (first == inBytes) return 1;
  outPieces[1] = {0, inBytes - first};
  return 2;
}

}  // namespace

HRESULT SecondaryBufferImpl::Create(const DSBUFFERDESC& inDescription, bool inAlsa, IDirectSoundBuffer** outBuffer) {
  *outBuffer = nullptr;
  if (inDescription.lpwfxFormat == nullptr) return DSERR_INVALIDPARAM;
  SampleFormat format;
  if (!DescribeWaveFormat(*inDescription.lpwfxFormat, format)) return DSERR_BADFORMAT;
  const DWORD size = inDescription.dwBufferBytes;
  if (size < DSBSIZE_MIN || size > DSBSIZE_MAX || size % format.mBlockAlign != 0) return DSERR_INVALIDPARAM;
  std::unique_ptr<SoundOutput> output = MakeSoundOutput(inAlsa, format);
  if (!output) return DSERR_ALLOCATED;
  *outBuffer = new SecondaryBufferImpl(format, inDescription.dwFlags, size, std::move(output));
  return S_OK;
}

SecondaryBufferImpl::SecondaryBufferImpl(const SampleFormat& inFormat, DWORD inFlags, uint32_t inSize,
                                         std::unique_ptr<SoundOutput> inOutput)
    : mFormat(inFormat),
      mFlags(inFlags),
      mSize(inSize),
      mSilence(inFormat.mBits == 8 && !inFormat.mFloat ? 0x80 : 0),
      mOutput(std::move(inOutput)),
      mRing(inSize, mSilence) {}

SecondaryBufferImpl::~SecondaryBufferImpl() {
  // The output's thread reads the ring: it stops before the ring goes.
  mOutput->Stop();
}

void SecondaryBufferImpl::CheckLost() {
  if (mLost || !mOutput->IsLost()) return;
  mLost = true;
  if (mPlaying) {
    uint32_t play = 0, write = 0;
    Cursors(play, write);
    StopOutput();
    mPosition = play;
    mPlaying = false;
  }
}

void SecondaryBufferImpl::Cursors(uint32_t& outPlay, uint32_t& outWrite) {
  if (!mPlaying) {
    outPlay = outWrite = mPosition;
    return;
  }
  uint64_t played = 0, taken = 0;
  mOutput->GetProgress(played, taken);
  if (!mLooping && mPosition + played >= mSize) {
    // Played through to its end: it stops and starts from the beginning next time.
    StopOutput();
    mPlaying = false;
    mPosition = 0;
    outPlay = outWrite = 0;
    return;
  }
  outPlay = uint32_t((mPosition + played) % mSize);
  outWrite = uint32_t((mPosition + std::min<uint64_t>(taken, mLooping ? taken : mSize - mPosition)) % mSize);
}

bool SecondaryBufferImpl::StartOutput() {
  {
    std::lock_guard data(mData);
    mPullStart = mPosition;
    mPulled = 0;
    mPullLooping = mLooping;
  }
  return mOutput->Start([this](uint8_t* outBytes, uint32_t inCount) { Pull(outBytes, inCount); });
}

void SecondaryBufferImpl::StopOutput() { mOutput->Stop(); }

HRESULT SecondaryBufferImpl::GetCurrentPosition(DWORD* outPlay, DWORD* outWrite) {
  if (outPlay == nullptr && outWrite == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard control(mControl);
  CheckLost();
  uint32_t play = 0, write = 0;
  Cursors(play, write);
  if (outPlay != nullptr) *outPlay = play;
  if (outWrite != nullptr) *outWrite = write;
  return S_OK;
}

HRESULT SecondaryBufferImpl::SetFormat(const WAVEFORMATEX*) { return DSERR_INVALIDCALL; }

HRESULT SecondaryBufferImpl::GetStatus(DWORD* outStatus) {
  if (outStatus == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard control(mControl);
  CheckLost();
  uint32_t play = 0, write = 0;
  Cursors(play, write);
  *outStatus = (mPlaying ? DSBSTATUS_PLAYING : 0) | (mPlaying && mLooping ? DSBSTATUS_LOOPING : 0) |
               (mLost ? DSBSTATUS_BUFFERLOST : 0);
  return S_OK;
}

HRESULT SecondaryBufferImpl::GetVolume(LONG* outVolume) {
  if (outVolume == nullptr) return DSERR_INVALIDPARAM;
  if ((mFlags & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
  std::lock_guard data(mData);
  *outVolume = mVolume;
  return S_OK;
}

HRESULT SecondaryBufferImpl::SetVolume(LONG inVolume) {
  if ((mFlags & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
  if (inVolume < DSBVOLUME_MIN || inVolume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard data(mData);
  mVolume = inVolume;
  return S_OK;
}

bool SecondaryBufferImpl::Overlaps(uint32_t inOffset, uint32_t inBytes) const {
  Piece asked[2], held[2];
  const int askedCount = Pieces(inOffset, inBytes, mSize, asked);
  for (const Range& range : mLocked) {
    const int heldCount = Pieces(range.mOffset, range.mBytes, mSize, held);
    for (int a = 0; a < askedCount; ++a)
      for (int h = 0; h < heldCount; ++h)
        if (asked[a].mBegin < held[h].mEnd && held[h].mBegin < asked[a].mEnd) return true;
  }
  return false;
}

HRESULT SecondaryBufferImpl::Lock(DWORD inOffset, DWORD inBytes, void** outPart1, DWORD* outBytes1, void** outPart2,
                                  DWORD* outBytes2, DWORD inFlags) {
  if (outPart1 == nullptr || outBytes1 == nullptr) return DSERR_INVALIDPARAM;
  std::lock_guard control(mControl);
  CheckLost();
  if (mLost) return DSERR_BUFFERLOST;
  uint32_t offset = inOffset;
  if (inFlags & DSBLOCK_FROMWRITECURSOR) {
    uint32_t play = 0;
    Cursors(play, offset);
  }
  const uint32_t bytes = (inFlags & DSBLOCK_ENTIREBUFFER) ? mSize : inBytes;
  if (offset >= mSize || bytes == 0 || bytes > mSize) return DSERR_INVALIDPARAM;
  const uint32_t first = std::min(bytes, mSize - offset);
  const uint32_t second = bytes - first;
  if (second > 0 && (outPart2 == nullptr || outBytes2 == nullptr)) return DSERR_INVALIDPARAM;
  std::lock_guard data(mData);
  if (Overlaps(offset, bytes)) return DSERR_INVALIDCALL;
  mLocked.push_back({offset, bytes});
  *outPart1 = mRing.data() + offset;
  *outBytes1 = first;
  if (outPart2 != nullptr) *outPart2 = second > 0 ? mRing.data() : nullptr;
  if (outBytes2 != nullptr) *outBytes2 = second;
  return S_OK;
}

HRESULT SecondaryBufferImpl::Unlock(void* inPart1, DWORD, void*, DWORD) {
  std::lock_guard data(mData);
  for (auto it = mLocked.begin(); it != mLocked.end(); ++it) {
    if (mRing.data() + it->mOffset == inPart1) {
      mLocked.erase(it);
      return S_OK;
    }
  }
  return DSERR_INVALIDPARAM;
}

HRESULT SecondaryBufferImpl::Play(DWORD, DWORD, DWORD inFlags) {
  std::lock_guard control(mControl);
  CheckLost();
  if (mLost) return DSERR_BUFFERLOST;
  const bool looping = (inFlags & DSBPLAY_LOOPING) != 0;
  if (mPlaying) {
    // Playing on: only whether it loops changes.
    uint32_t play = 0, write = 0;
    Cursors(play, write);
    if (mPlaying) {
      mLooping = looping;
      std::lock_guard data(mData);
      mPullLooping = looping;
      return S_OK;
    }
  }
  mLooping = looping;
  if (!StartOutput()) {
    CheckLost();
    return mLost ? DSERR_BUFFERLOST : DSERR_NODRIVER;
  }
  mPlaying = true;
  return S_OK;
}

HRESULT SecondaryBufferImpl::Stop() {
  std::lock_guard control(mControl);
  if (!mPlaying) return S_OK;
  StopOutput();
  uint32_t play = 0, write = 0;
  Cursors(play, write);
  mPosition = play;
  mPlaying = false;
  return S_OK;
}

HRESULT SecondaryBufferImpl::SetCurrentPosition(DWORD inPosition) {
  if (inPosition >= mSize) return DSERR_INVALIDPARAM;
  std::lock_guard control(mControl);
  CheckLost();
  const uint32_t position = inPosition - inPosition % mFormat.mBlockAlign;
  if (!mPlaying) {
    mPosition = position;
    return S_OK;
  }
  StopOutput();
  mPosition = position;
  if (!StartOutput()) {
    mPlaying = false;
    CheckLost();
  }
  return S_OK;
}

HRESULT SecondaryBufferImpl::Restore() {
  std::lock_guard control(mControl);
  CheckLost();
  if (!mLost) return S_OK;
  if (!mOutput->Reopen()) return DSERR_BUFFERLOST;
  mLost = false;
  mPosition = 0;
  // The device came back without the sound it had: the owner writes it again.
  std::lock_guard data(mData);
  std::fill(mRing.begin(), mRing.end(), mSilence);
  return S_OK;
}

void SecondaryBufferImpl::CopyOut(uint32_t inOffset, uint32_t inCount, uint8_t* outBytes) const {
  // Locked parts are the owner's until unlocked: silence plays there.
  uint32_t at = inOffset;
  const uint32_t end = inOffset + inCount;
  while (at < end) {
    uint32_t next = end;
    bool locked = false;
    Piece held[2];
    for (const Range& range : mLocked) {
      const int count = Pieces(range.mOffset, range.mBytes, mSize, held);
      for (int h = 0; h < count; ++h) {
        if (held[h].mBegin <= at && at < held[h].mEnd) {
          locked = true;
          next = std::min(next, held[h].mEnd);
        } else if (held[h].mBegin > at) {
          next = std::min(next, held[h].mBegin);
        }
      }
    }
    if (locked)
      std::memset(outBytes + (at - inOffset), mSilence, next - at);
    else
      std::memcpy(outBytes + (at - inOffset), mRing.data() + at, next - at);
    at = next;
  }
}

void SecondaryBufferImpl::Pull(uint8_t* outBytes, uint32_t inCount) {
  std::lock_guard data(mData);
  uint32_t done = 0;
  while (done < inCount) {
    const uint64_t absolute = mPullStart + mPulled + done;
    if (!mPullLooping && absolute >= mSize) {
      std::memset(outBytes + done, mSilence, inCount - done);
      break;
    }
    const uint32_t offset = uint32_t(absolute % mSize);
    const uint32_t count = std::min(inCount - done, mSize - offset);
    CopyOut(offset, count, outBytes + done);
    done += count;
  }
  mPulled += inCount;
  ApplyGain(mFormat, GainOfVolume(mVolume), outBytes, inCount);
}

}  // namespace platform::dsound
