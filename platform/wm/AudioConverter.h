// Turns decoded audio frames into the interleaved 16-bit PCM an audio output delivers (libswresample),
// at the stream's rate with the output's channel count.
#pragma once

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwrContext;

namespace platform::wm {

class AudioConverter {
public:
  AudioConverter(int inChannels, int inSampleRate) : mChannels(inChannels), mSampleRate(inSampleRate) {}
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  // The frame's samples, appended to outBytes; false when the frame cannot be converted.
  bool Convert(const AVFrame& inFrame, std::vector<uint8_t>& outBytes);

private:
  const int mChannels;
  const int mSampleRate;
  SwrContext* mContext = nullptr;
  // What the context was made for.
  int mInFormat = -1, mInRate = 0, mInChannels = 0;
  uint64_t mInMask = 0;
};

}  // namespace platform::wm
