#include "unit_webcam_service/io/ChunkBounds.h"

#include "unit_webcam_service/io/ImageSizeLimit.h"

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

bool PNGChunksFit(const uint8_t* inData, uint64_t inSize, const char* inLastType) {
  uint64_t at = kSignatureSize;
  bool header = false;
  while (RangeFits(at, 8, inSize)) {
    const uint64_t total = uint64_t(BigEndian32(inData + at)) + kChunkOverhead;
    // The end chunk holds nothing: one cut short costs no pixel, and nothing is read for it.
    if (std::memcmp(inData + at + 4, "IEND", 4) == 0) return true;
    if (!RangeFits(at, total, inSize)) {
      // Past a whole header chunk, a chunk that runs past the end is a file cut short.
      if (header) NoteDamagedPicture();
      return false;
    }
    if (at == kSignatureSize) header = std::memcmp(inData + at + 4, "IHDR", 4) == 0;
    if (std::memcmp(inData + at + 4, inLastType, 4) == 0) return true;
    at += total;
  }
  // A piece of a chunk header left at the end is the PNG library's to refuse.
  return true;
}

bool PNGChunksFitInFile(FILE* inFile, uint64_t inFileSize, const char* inLastType) {
  uint64_t at = kSignatureSize;
  bool fit = true;
  bool header = false;
  while (fit && RangeFits(at, 8, inFileSize)) {
    uint8_t bytes[8];
    if (fseeko(inFile, off_t(at), SEEK_SET) != 0 || std::fread(bytes, 1, 8, inFile) != 8) return false;
    const uint64_t total = uint64_t(BigEndian32(bytes)) + kChunkOverhead;
    if (std::memcmp(bytes + 4, "IEND", 4) == 0) break;
    fit = RangeFits(at, total, inFileSize);
    if (!fit && header) NoteDamagedPicture();
    if (at == kSignatureSize) header = std::memcmp(bytes + 4, "IHDR", 4) == 0;
    if (std::memcmp(bytes + 4, inLastType, 4) == 0) break;
    at += total;
  }
  return fseeko(inFile, off_t(kSignatureSize), SEEK_SET) == 0 && fit;
}

bool JPEGSegmentsFit(const uint8_t* inData, uint64_t inSize) {
  constexpr uint8_t kStartOfScan = 0xDA;
  constexpr uint8_t kEndOfImage = 0xD9;
  if (inSize < 2 || inData[0] != 0xFF || inData[1] != 0xD8) return true;  // not a JPEG: libjpeg refuses it
  uint64_t at = 2;
  for (;;) {
    if (at >= inSize) return false;
    if (inData[at] != 0xFF) return true;
    // Fill bytes before a marker.
    while (at < inSize && inData[at] == 0xFF) ++at;
    if (at >= inSize) return false;
    const uint8_t marker = inData[at++];
    if (marker == kEndOfImage) return true;
    // Markers without a segment: the restart markers and TEM.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (!RangeFits(at, 2, inSize)) return false;
    const uint64_t length = uint64_t(inData[at]) << 8 | inData[at + 1];
    if (length < 2 || !RangeFits(at, length, inSize)) return false;
    if (marker == kStartOfScan) return true;
    at += length;
  }
}

}  // namespace vek::gfx
