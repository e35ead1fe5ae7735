#include "unit_webcam_service/playtime/learning/LearningStreams.h"

#include <algorithm>
#include <cstring>

namespace vek::learning {

namespace {
// Values read per step when the stream's length is unknown: memory follows the data.
constexpr int64_t kChunkValues = 1 << 16;
}  // namespace

int64_t RemainingBytes(FILE* inStream) {
  const long here = std::ftell(inStream);
  if (here < 0) return -1;
  if (std::fseek(inStream, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(inStream);
  if (std::fseek(inStream, here, SEEK_SET) != 0 || end < here) return -1;
  return static_cast<int64_t>(end) - here;
}

bool ReadInt32(FILE* inStream, int32_t& outValue) {
  unsigned char bytes[4];
  if (std::fread(bytes, 1, 4, inStream) != 4) return false;
  const uint32_t value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  std::memcpy(&outValue, &value, 4);
  return true;
}

bool WriteInt32(FILE* inStream, int32_t inValue) {
  uint32_t value;
  std::memcpy(&value, &inValue, 4);
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  return std::fwrite(bytes, 1, 4, inStream) == 4;
}

bool FitsInStream(FILE* inStream, int64_t inCount) {
  if (inCount < 0) return false;
  const int64_t left = RemainingBytes(inStream);
  return left < 0 || inCount <= left / 8;
}

bool ReadDoubles(FILE* inStream, int64_t inCount, std::vector<double>& outValues) {
  outValues.clear();
  if (!FitsInStream(inStream, inCount)) return false;
  // x86-64 is little-endian, so the stored bytes are the values.
  int64_t done = 0;
  while (done < inCount) {
    const int64_t step = std::min(kChunkValues, inCount - done);
    outValues.resize(static_cast<size_t>(done + step));
    if (std::fread(outValues.data() + done, 8, static_cast<size_t>(step), inStream) != static_cast<size_t>(step)) {
      outValues.clear();
      return false;
    }
    done += step;
  }
  return true;
}

bool WriteDoubles(FILE* inStream, const double* inValues, int64_t inCount) {
  if (inCount <= 0) return true;
  return std::fwrite(inValues, 8, static_cast<size_t>(inCount), inStream) == static_cast<size_t>(inCount);
}

}  // namespace vek::learning
