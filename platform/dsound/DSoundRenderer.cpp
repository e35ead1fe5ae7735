#include "platform/dsound/DSoundRenderer.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/com/ClassTable.h"
#include "platform/dshow/CRendererInputPin.h"
#include "platform/dshow/DShowCodes.h"
#include "platform/dsound/AlsaOutput.h"
#include "platform/dsound/SoundOutput.h"

namespace platform::dsound {

using dshow::CMediaType;
using dshow::IMediaSample;

namespace {

constexpr auto kWaitStep = std::chrono::milliseconds(10);
constexpr auto kLongestWait = std::chrono::seconds(5);

bool DefaultDeviceOpens() { return NullOutputAsked() || AlsaDefaultDeviceOpens(); }

// The connection's format when it is a wave format this output plays.
bool WaveFormatOf(const CMediaType& inType, std::vector<uint8_t>& outFormat, SampleFormat& outSample) {
  if (inType.majortype != ks::MEDIATYPE_Audio || inType.formattype != ks::FORMAT_WaveFormatEx) return false;
  if (inType.pbFormat == nullptr || inType.cbFormat < sizeof(WAVEFORMATEX)) return false;
  WAVEFORMATEX format;
  std::memcpy(&format, inType.pbFormat, sizeof format);
  const size_t size = format.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
  if (inType.cbFormat < size) return false;
  std::vector<uint8_t> bytes(inType.pbFormat, inType.pbFormat + size);
  SampleFormat sample;
  if (!DescribeWaveFormat(*reinterpret_cast<const WAVEFORMATEX*>(bytes.data()), sample)) return false;
  outFormat = std::move(bytes);
  outSample = sample;
  return true;
}

}  // namespace

DSoundRenderer::DSoundRenderer(HRESULT* outResult)
    : CBaseRenderer(CLSID_DSoundRender, "DirectSound renderer", nullptr, outResult) {
  if (!DefaultDeviceOpens()) {
    if (outResult != nullptr) *outResult = DSERR_NODRIVER;
    return;
  }
  const HRESULT made = DirectSoundCreate8(nullptr, mDevice.ReleaseAndGetAddressOf(), nullptr);
  if (FAILED(made)) {
    if (outResult != nullptr) *outResult = made;
    return;
  }
  mDevice->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
}

DSoundRenderer::~DSoundRenderer() {
  std::lock_guard lock(mMutex);
  if (mBuffer) mBuffer->Stop();
}

dshow::CUnknown* DSoundRenderer::CreateInstance(IUnknown*, HRESULT* outResult) {
  return new DSoundRenderer(outResult);
}

HRESULT DSoundRenderer::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == dshow::IID_IBasicAudio) return GetInterface(static_cast<dshow::IBasicAudio*>(this), outObject);
  return CBaseRenderer::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT DSoundRenderer::CheckMediaType(const CMediaType* inType) {
  if (inType == nullptr) return E_POINTER;
  std::vector<uint8_t> format;
  SampleFormat sample;
  return WaveFormatOf(*inType, format, sample) ? S_OK : dshow::VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DSoundRenderer::SetMediaType(const CMediaType* inType) {
  std::vector<uint8_t> format;
  SampleFormat sample;
  if (inType == nullptr || !WaveFormatOf(*inType, format, sample)) return dshow::VFW_E_TYPE_NOT_ACCEPTED;
  {
    std::lock_guard lock(mMutex);
    mFormat = std::move(format);
    mSample = sample;
    mBytes = 0;
  }
  return CBaseRenderer::SetMediaType(inType);
}

HRESULT DSoundRenderer::BreakConnect() {
  {
    std::lock_guard lock(mMutex);
    if (mBuffer) mBuffer->Stop();
    mBuffer.Reset();
    mFormat.clear();
  }
  return CBaseRenderer::BreakConnect();
}

HRESULT DSoundRenderer::OnStartStreaming() {
  std::lock_guard lock(mMutex);
  if (mFormat.empty() || !mDevice) return S_OK;
  // A whole number of frames, about a second of sound.
  mRing = std::max<uint32_t>(1, mSample.mRate * kRingMilliseconds / 1000) * mSample.mBlockAlign;
  DSBUFFERDESC description{};
  description.dwSize = sizeof description;
  description.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
  description.dwBufferBytes = mRing;
  description.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(mFormat.data());
  ComPtr<IDirectSoundBuffer> buffer;
  if (const HRESULT hr = mDevice->CreateSoundBuffer(&description, buffer.ReleaseAndGetAddressOf(), nullptr); FAILED(hr))
    return hr;
  mBuffer.Reset();
  buffer.As(mBuffer);
  mBuffer->SetVolume(mVolume);
  mRestart = true;
  mPlaying = false;
  return S_OK;
}

HRESULT DSoundRenderer::OnStopStreaming() {
  std::lock_guard lock(mMutex);
  if (mBuffer) mBuffer->Stop();
  mBuffer.Reset();
  mPlaying = false;
  return S_OK;
}

HRESULT DSoundRenderer::Run(REFERENCE_TIME inStart) {
  const HRESULT hr = CBaseRenderer::Run(inStart);
  if (FAILED(hr)) return hr;
  std::lock_guard lock(mMutex);
  if (mBuffer && SUCCEEDED(mBuffer->Play(0, 0, DSBPLAY_LOOPING))) {
    mPlaying = true;
    mLastTrack = std::chrono::steady_clock::now();
  }
  return hr;
}

HRESULT DSoundRenderer::Pause() {
  {
    // The sound stands with the graph; the cursors stand with it, so writing goes on where it was.
    std::lock_guard lock(mMutex);
    if (mBuffer && mPlaying) mBuffer->Stop();
    mPlaying = false;
  }
  return CBaseRenderer::Pause();
}

HRESULT DSoundRenderer::EndFlush() {
  {
    // What was written belongs to the stream before the flush.
    std::lock_guard lock(mMutex);
    mRestart = true;
  }
  return CBaseRenderer::EndFlush();
}

void DSoundRenderer::Restart(uint32_t inPlay, uint32_t inWrite) {
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  if (SUCCEEDED(mBuffer->Lock(0, 0, &part1, &bytes1, &part2, &bytes2, DSBLOCK_ENTIREBUFFER))) {
    std::memset(part1, mSample.mBits == 8 && !mSample.mFloat ? 0x80 : 0, bytes1);
    mBuffer->Unlock(part1, bytes1, part2, bytes2);
  }
  mPlay = inPlay;
  mNext = mPlay + (inWrite + mRing - inPlay) % mRing;
  mSilentUntil = mPlay + mRing;
  mRestart = false;
}

bool DSoundRenderer::Track() {
  DWORD play = 0, write = 0;
  if (FAILED(mBuffer->GetCurrentPosition(&play, &write))) return false;
  const auto now = std::chrono::steady_clock::now();
  // Beyond half a ring the cursor may have gone round unseen.
  if (mRestart || (mPlaying && now - mLastTrack > std::chrono::milliseconds(kRingMilliseconds / 2))) {
    Restart(play, write);
  } else {
    mPlay += (play + mRing - mLastPlay) % mRing;
  }
  mLastPlay = play;
  mLastTrack = now;
  const int64_t writeAt = mPlay + (write + mRing - play) % mRing;
  // Sound that comes too late starts at the write cursor.
  if (mNext < writeAt) mNext = writeAt;
  return true;
}

bool DSoundRenderer::WriteRing(int64_t inAt, const uint8_t* inBytes, uint32_t inCount) {
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  HRESULT hr = mBuffer->Lock(uint32_t(inAt % mRing), inCount, &part1, &bytes1, &part2, &bytes2, 0);
  if (hr == DSERR_BUFFERLOST && SUCCEEDED(mBuffer->Restore())) {
    mRestart = true;
    if (mPlaying) mBuffer->Play(0, 0, DSBPLAY_LOOPING);
    return false;
  }
  if (FAILED(hr)) return false;
  const uint8_t silence = mSample.mBits == 8 && !mSample.mFloat ? 0x80 : 0;
  if (inBytes != nullptr) {
    std::memcpy(part1, inBytes, bytes1);
    if (bytes2 > 0) std::memcpy(part2, inBytes + bytes1, bytes2);
  } else {
    std::memset(part1, silence, bytes1);
    if (bytes2 > 0) std::memset(part2, silence, bytes2);
  }
  mBuffer->Unlock(part1, bytes1, part2, bytes2);
  return true;
}

HRESULT DSoundRenderer::DoRenderSample(IMediaSample* inSample) {
  BYTE* data = nullptr;
  if (FAILED(inSample->GetPointer(&data)) || data == nullptr) return E_POINTER;
  const long length = inSample->GetActualDataLength();
  if (length <= 0) return S_OK;
  std::unique_lock lock(mMutex);
  if (!mBuffer) return dshow::VFW_E_NOT_CONNECTED;
  uint32_t left = uint32_t(length) - uint32_t(length) % mSample.mBlockAlign;
  const uint8_t* at = data;
  const auto giveUp = std::chrono::steady_clock::now() + kLongestWait;
  int failures = 0;
  while (left > 0 && mBuffer) {
    if (!Track()) return S_OK;
    // Room up to what the listener is about to hear; a sample longer than that waits for it.
    const int64_t room = mPlay + mRing - mNext;
    if (room < int64_t(mSample.mBlockAlign)) {
      if (!mPlaying || std::chrono::steady_clock::now() > giveUp) return S_OK;
      lock.unlock();
      std::this_thread::sleep_for(kWaitStep);
      lock.lock();
      continue;
    }
    const uint32_t count = uint32_t(std::min<int64_t>(left, room - room % mSample.mBlockAlign));
    // A buffer that was lost and restored is written afresh once; anything else drops the sample.
    if (!WriteRing(mNext, at, count)) {
      if (++failures > 1) return S_OK;
      continue;
    }
    mNext += count;
    mBytes += count;
    at += count;
    left -= count;
  }
  // Keep what follows the written sound silent up to the listener's next round.
  if (mBuffer && !mRestart) {
    const int64_t from = std::max(mNext, mSilentUntil);
    const int64_t to = mPlay + mRing;
    if (to > from && WriteRing(from, nullptr, uint32_t(to - from))) mSilentUntil = to;
  }
  return S_OK;
}

HRESULT DSoundRenderer::put_Volume(long inVolume) {
  if (inVolume < DSBVOLUME_MIN || inVolume > DSBVOLUME_MAX) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  mVolume = inVolume;
  if (mBuffer) mBuffer->SetVolume(inVolume);
  return S_OK;
}

HRESULT DSoundRenderer::get_Volume(long* outVolume) {
  if (outVolume == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outVolume = mVolume;
  return S_OK;
}

HRESULT DSoundRenderer::put_Balance(long) { return E_NOTIMPL; }
HRESULT DSoundRenderer::get_Balance(long*) { return E_NOTIMPL; }

uint64_t DSoundRenderer::BytesRendered() {
  std::lock_guard lock(mMutex);
  return mBytes;
}

void RegisterDirectSoundRenderer() {
  com::RegisterClass(CLSID_DSoundRender, [](REFIID inIid, void** outObject) {
    HRESULT hr = S_OK;
    dshow::CUnknown* filter = DSoundRenderer::CreateInstance(nullptr, &hr);
    if (filter == nullptr) return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(inIid, outObject);
    filter->NonDelegatingRelease();
    return hr;
  });
}

}  // namespace platform::dsound
