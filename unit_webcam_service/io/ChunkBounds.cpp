#include "unit_webcam_service/io/ChunkBounds.h"

#include <cstring>

namespace vek::gfx {

namespace {

uint32_t BigEndian32(const uint8_t* inBytes) {
  return uint32_t(inBytes[0]) << 24 | uint32_t(inBytes[1]) << 16 | uint32_t(inBytes[2]) << 8 | inBytes[3];
}

constexpr uint64_t kSignatureSize = 8;
constexpr uint64_t kChunkOverhead = 12;  // length, type and CRC

}  // namespace

uint32_t BoundedReserve(uint64_t inAnnounced, uint64_t inBytesLeft) {
  uint64_t reserve = inAnnounced < inBytesLeft ? inAnnounced : inBytesLeft;
  return reserve > UINT32_MAX ? UINT32_MAX : uint32_t(reserve);
}

bool FindPNGChunkIn(const uint8_t* inData, uint64_t inSize, const char* inType, uint64_t& outPosition,
                    uint64_t& outTotal) {
  uint64_t at = kSignatureSize;
  while (RangeFits(at, 8, inSize)) {
    const uint64_t total = uint64_t(BigEndian32(inData + at)) + kChunkOverhead;
    if (!RangeFits(at, total, inSize)) return false;
    if (std::memcmp(inData + at + 4, inType, 4) == 0) {
      outPosition = at;
      outTotal = total;
      return true;
    }
    at += total;
  }
  return false;
}

bool FindPNGChunkInFile(FILE* inFile, uint64_t inFileSize, const char* inType, bool& outFound, uint64_t& outPosition,
                        uint64_t& outTotal) {
  outFound = false;
  uint64_t at = kSignatureSize;
  while (RangeFits(at, 8, inFileSize)) {
    uint8_t header[8];
    if (fseeko(inFile, off_t(at), SEEK_SET) != 0 || std::fread(header, 1, 8, inFile) != 8) return false;
    const uint64_t total = uint64_t(BigEndian32(header)) + kChunkOverhead;
    if (!RangeFits(at, total, inFileSize)) return true;
    if (std::memcmp(header + 4, inType, 4) == 0) {
      outFound = true;
      outPosition = at;
      outTotal = total;
      return true;
    }
    at += total;
  }
  return true;
}

}  // namespace vek::gfx
