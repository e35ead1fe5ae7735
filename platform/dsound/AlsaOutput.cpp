#include "platform/dsound/AlsaOutput.h"

#include <alsa/asoundlib.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform::dsound {

namespace {

constexpr const char* kDeviceName = "default";

int64_t Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// ALSA reports a missing device on standard error; here a missing device is an answer, not a fault.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaMessages() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&Quiet); });
}

snd_pcm_format_t AlsaFormat(const SampleFormat& inFormat) {
  if (inFormat.mFloat) return SND_PCM_FORMAT_FLOAT_LE;
  switch (inFormat.mBits) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    case 24: return SND_PCM_FORMAT_S24_3LE;
    case 32: return SND_PCM_FORMAT_S32_LE;
    default: return SND_PCM_FORMAT_UNKNOWN;
  }
}

}  // namespace

bool AlsaDefaultDeviceOpens() {
  SilenceAlsaMessages();
  snd_pcm_t* device = nullptr;
  if (snd_pcm_open(&device, kDeviceName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  snd_pcm_close(device);
  return true;
}

AlsaOutput::AlsaOutput(const SampleFormat& inFormat) : mFormat(inFormat) {}

AlsaOutput::~AlsaOutput() {
  Stop();
  Close();
}

bool AlsaOutput::Open() {
  SilenceAlsaMessages();
  Close();
  const snd_pcm_format_t format = AlsaFormat(mFormat);
  if (format == SND_PCM_FORMAT_UNKNOWN) return false;
  if (snd_pcm_open(&mDevice, kDeviceName, SND_PCM_STREAM_PLAYBACK, 0) < 0) {
    mDevice = nullptr;
    return false;
  }
  snd_pcm_uframes_t buffer = 0, period = 0;
  if (snd_pcm_set_params(mDevice, format, SND_PCM_ACCESS_RW_INTERLEAVED, mFormat.mChannels, mFormat.mRate, 1,
                         kLatencyMicroseconds) < 0 ||
      snd_pcm_get_params(mDevice, &buffer, &period) < 0 || period == 0) {
    Close();
    return false;
  }
  mPeriodFrames = uint32_t(period);
  mBufferFrames = uint32_t(std::max(buffer, period));
  mLost = false;
  return true;
}

void AlsaOutput::Close() {
  if (mDevice != nullptr) snd_pcm_close(mDevice);
  mDevice = nullptr;
}

bool AlsaOutput::Start(Pull inPull) {
  Stop();
  if (mDevice == nullptr || mLost || snd_pcm_prepare(mDevice) < 0) return false;
  {
    std::lock_guard lock(mMutex);
    mTaken = mPlayed = 0;
    mMeasured = Now();
    mRunning = true;
  }
  mPull = std::move(inPull);
  mStopping = false;
  mFeeder = std::thread([this] { Feed(); });
  return true;
}

void AlsaOutput::Stop() {
  if (!mFeeder.joinable()) return;
  mStopping = true;
  mFeeder.join();
  // What the device still holds is dropped, as a stopped buffer falls silent at once.
  if (mDevice != nullptr && !mLost) snd_pcm_drop(mDevice);
  std::lock_guard lock(mMutex);
  mRunning = false;
  mStopped = Now();
}

void AlsaOutput::GetProgress(uint64_t& outPlayed, uint64_t& outTaken) {
  std::lock_guard lock(mMutex);
  const int64_t end = mRunning ? Now() : mStopped;
  const int64_t since = std::max<int64_t>(0, end - mMeasured);
  const uint64_t frames = mPlayed / mFormat.mBlockAlign + uint64_t((__int128)since * mFormat.mRate / 1000000000);
  outTaken = mTaken;
  outPlayed = std::min(frames * mFormat.mBlockAlign, mTaken);
}

bool AlsaOutput::Reopen() {
  Stop();
  return Open();
}

bool AlsaOutput::WritePeriod(const uint8_t* inBytes) {
  uint32_t left = mPeriodFrames;
  const uint8_t* at = inBytes;
  while (left > 0 && !mStopping) {
    const snd_pcm_sframes_t written = snd_pcm_writei(mDevice, at, left);
    if (written >= 0) {
      left -= uint32_t(written);
      at += size_t(written) * mFormat.mBlockAlign;
      continue;
    }
    if (written == -EINTR) continue;
    if (written == -EPIPE || written == -ESTRPIPE) {
      // An underrun or a suspend: start over from here.
      if (snd_pcm_recover(mDevice, int(written), 1) >= 0) continue;
    }
    return false;
  }
  return true;
}

void AlsaOutput::Feed() {
  const uint32_t periodBytes = mPeriodFrames * mFormat.mBlockAlign;
  std::vector<uint8_t> period(periodBytes);
  const int64_t start = Now();
  uint64_t takenFrames = 0;
  while (!mStopping) {
    mPull(period.data(), periodBytes);
    takenFrames += mPeriodFrames;
    {
      std::lock_guard lock(mMutex);
      mTaken += periodBytes;
    }
    // Never more than the device's buffer ahead of real time.
    const int64_t due = start + int64_t((__int128)(takenFrames > mBufferFrames ? takenFrames - mBufferFrames : 0) *
                                        1000000000 / mFormat.mRate);
    for (int64_t now = Now(); now < due && !mStopping; now = Now()) {
      const int64_t wait = std::min<int64_t>(due - now, 5000000);
      timespec pause{0, long(wait)};
      nanosleep(&pause, nullptr);
    }
    if (mStopping) break;
    if (!WritePeriod(period.data())) {
      mLost = true;
      break;
    }
    snd_pcm_sframes_t delay = 0;
    const bool measured = snd_pcm_delay(mDevice, &delay) >= 0;
    std::lock_guard lock(mMutex);
    if (measured) {
      const uint64_t queued = uint64_t(std::max<snd_pcm_sframes_t>(0, delay)) * mFormat.mBlockAlign;
      mPlayed = queued < mTaken ? mTaken - queued : 0;
      mMeasured = Now();
    }
  }
}

}  // namespace platform::dsound
