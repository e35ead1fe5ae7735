// What a wave format describes, as far as this output plays it: integer samples of 8 (unsigned),
// 16, 24 or 32 bits, or 32-bit float, interleaved, 1 to 8 channels, and the gain applied to them.
#pragma once

#include <cstdint>

#include "platform/dsound/DSoundTypes.h"

namespace platform::dsound {

struct SampleFormat {
  uint16_t mChannels = 0;
  uint32_t mRate = 0;
  uint16_t mBits = 0;        // bits a sample takes in the block (8, 16, 24 or 32)
  uint16_t mBlockAlign = 0;  // bytes of one frame, all channels
  bool mFloat = false;

  uint32_t BytesPerSecond() const { return mRate * mBlockAlign; }
};

// Reads a format: plain PCM, float or the extensible form (the extension is read only when cbSize
// says it is there). False for anything else, or when the block alignment or the byte rate does
// not follow from the channels, bits and rate.
bool DescribeWaveFormat(const WAVEFORMATEX& inFormat, SampleFormat& outFormat);

// The amplitude factor of a volume in hundredths of a decibel: 1 at 0, 0 at DSBVOLUME_MIN.
double GainOfVolume(LONG inVolume);

// Scales whole samples in place by inGain (at most 1).
void ApplyGain(const SampleFormat& inFormat, double inGain, uint8_t* ioBytes, uint32_t inCount);

}  // namespace platform::dsound
