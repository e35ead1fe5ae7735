#include "platform/dsound/WaveFormat.h"

#include <cmath>
#include <cstring>

namespace platform::dsound {

bool DescribeWaveFormat(const WAVEFORMATEX& inFormat, SampleFormat& outFormat) {
  SampleFormat format;
  format.mChannels = inFormat.nChannels;
  format.mRate = inFormat.nSamplesPerSec;
  format.mBits = inFormat.wBitsPerSample;
  format.mBlockAlign = inFormat.nBlockAlign;
  switch (inFormat.wFormatTag) {
    case WAVE_FORMAT_PCM:
      break;
    case WAVE_FORMAT_IEEE_FLOAT:
      format.mFloat = true;
      break;
    case WAVE_FORMAT_EXTENSIBLE: {
      if (inFormat.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return false;
      WAVEFORMATEXTENSIBLE extensible;
      std::memcpy(&extensible, &inFormat, sizeof extensible);
      if (extensible.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
        format.mFloat = true;
      else if (extensible.SubFormat != KSDATAFORMAT_SUBTYPE_PCM)
        return false;
      if (extensible.wValidBitsPerSample == 0 || extensible.wValidBitsPerSample > format.mBits) return false;
      break;
    }
    default:
      return false;
  }
  if (format.mFloat ? format.mBits != 32
                    : (format.mBits != 8 && format.mBits != 16 && format.mBits != 24 && format.mBits != 32))
    return false;
  if (format.mChannels < 1 || format.mChannels > kMaxChannels) return false;
  if (format.mRate < DSBFREQUENCY_MIN || format.mRate > DSBFREQUENCY_MAX) return false;
  if (format.mBlockAlign != format.mChannels * (format.mBits / 8)) return false;
  if (inFormat.nAvgBytesPerSec != format.BytesPerSecond()) return false;
  outFormat = format;
  return true;
}

double GainOfVolume(LONG inVolume) {
  if (inVolume <= DSBVOLUME_MIN) return 0.0;
  if (inVolume >= DSBVOLUME_MAX) return 1.0;
  return std::pow(10.0, double(inVolume) / 2000.0);
}

void ApplyGain(const SampleFormat& inFormat, double inGain, uint8_t* ioBytes, uint32_t inCount) {
  if (inGain >= 1.0) return;
  if (inGain <= 0.0) {
    // Silence of unsigned 8-bit sound is its middle value.
    std::memset(ioBytes, inFormat.mBits == 8 ? 0x80 : 0, inCount);
    return;
  }
  const uint32_t bytes = inFormat.mBits / 8;
  const uint32_t samples = inCount / bytes;
  if (inFormat.mFloat) {
    for (uint32_t i = 0; i < samples; ++i) {
      float value;
      std::memcpy(&value, ioBytes + i * 4, 4);
      value = float(double(value) * inGain);
      std::memcpy(ioBytes + i * 4, &value, 4);
    }
    return;
  }
  switch (inFormat.mBits) {
    case 8:
      for (uint32_t i = 0; i < samples; ++i)
        ioBytes[i] = uint8_t(std::lround((int(ioBytes[i]) - 128) * inGain) + 128);
      break;
    case 16:
      for (uint32_t i = 0; i < samples; ++i) {
        int16_t value;
        std::memcpy(&value, ioBytes + i * 2, 2);
        value = int16_t(std::lround(value * inGain));
        std::memcpy(ioBytes + i * 2, &value, 2);
      }
      break;
    case 24:
      for (uint32_t i = 0; i < samples; ++i) {
        uint8_t* at = ioBytes + i * 3;
        // Little-endian, sign taken from the top byte.
        int32_t value = int32_t(uint32_t(at[0]) << 8 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 24) >> 8;
        value = int32_t(std::lround(value * inGain));
        at[0] = uint8_t(value);
        at[1] = uint8_t(value >> 8);
        at[2] = uint8_t(value >> 16);
      }
      break;
    case 32:
      for (uint32_t i = 0; i < samples; ++i) {
        int32_t value;
        std::memcpy(&value, ioBytes + i * 4, 4);
        value = int32_t(std::llround(double(value) * inGain));
        std::memcpy(ioBytes + i * 4, &value, 4);
      }
      break;
    default:
      break;
  }
}

}  // namespace platform::dsound
