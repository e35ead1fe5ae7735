#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"

#include <algorithm>
#include <cstring>

#include <sys/types.h>

namespace vek::learning {

namespace {
// Values read per step when the stream's length is unknown: memory follows the data.
constexpr int64_t kChunkValues = 1 << 16;
}  // namespace

int64_t RemainingBytes(FILE* inStream) {
  const off_t here = ftello(inStream);
  if (here < 0) return -1;
  if (fseeko(inStream, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(inStream);
  if (fseeko(inStream, here, SEEK_SET) != 0 || end < here) return -1;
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

bool ReadDouble(FILE* inStream, double& outValue) {
  return std::fread(&outValue, 8, 1, inStream) == 1;
}

bool WriteDouble(FILE* inStream, double inValue) {
  return std::fwrite(&inValue, 8, 1, inStream) == 1;
}

bool ReadByte(FILE* inStream, uint8_t& outValue) {
  return std::fread(&outValue, 1, 1, inStream) == 1;
}

bool WriteByte(FILE* inStream, uint8_t inValue) {
  return std::fwrite(&inValue, 1, 1, inStream) == 1;
}

int64_t StreamPosition(FILE* inStream) {
  return static_cast<int64_t>(ftello(inStream));
}

bool SeekStream(FILE* inStream, int64_t inPosition) {
  return inPosition >= 0 && fseeko(inStream, static_cast<off_t>(inPosition), SEEK_SET) == 0;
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
