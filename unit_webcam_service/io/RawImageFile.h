// The system's own image file format ("RawVEK", extension "rawvek"): an image of any pixel type as
// it lies in memory, optionally compressed with zlib in 8 or 16 chunks that the worker pool
// compresses and decompresses in parallel. The file bytes do not depend on the number of workers.
//
// Header (28 bytes, little-endian): "RawVEK", 2 reserved bytes, version 1, header version (101: an
// extension record follows), width, height (at most 37000 each), pixel type (at most 39).
// Extension (8 bytes): compressed (1 or 0), chunk count (8 or 16 when compressed, else 1). Then the
// data: the compact image bytes (chroma planes included), or per chunk a 32-bit length and one
// zlib stream; chunk k covers data bytes k x size / count up to (k + 1) x size / count.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/ByteBuffer.h"
#include "vek/IStream.h"
#include "vek/Path.h"

#include <cstdint>
#include <cstdio>

namespace vek::gfx {

inline constexpr char kRawImageMagic[] = "RawVEK";
inline constexpr uint32_t kRawImageHeaderSize = 28;
inline constexpr uint32_t kRawImageExtensionSize = 8;
inline constexpr int32_t kRawImageVersion = 1;
inline constexpr int32_t kRawImageHeaderVersion = 101;
inline constexpr int32_t kRawImageMaxSide = 37000;
inline constexpr int32_t kRawImageMaxPixelType = 39;
// Data of at most this many bytes is stored uncompressed; up to kRawImageFewChunksLimit in 8
// chunks, beyond in 16.
inline constexpr uint64_t kRawImageCompressAbove = 128;
inline constexpr uint64_t kRawImageFewChunksLimit = 16384;

// One compression job per worker, reused round-robin.
struct CompressionJob {
  const uint8_t* mSource = nullptr;
  uint32_t mSourceBytes = 0;
  ByteBuffer mOutput;
  bool mBusy = false;
  uint32_t mChunk = 0;
  bool mSucceeded = false;
};

// One decompression job per worker, reused round-robin.
struct DecompressionJob {
  ByteBuffer mInput;
  bool mSucceeded = true;
  uint8_t* mDestination = nullptr;
  uint32_t mDestinationBytes = 0;
};

// Reads one image from the file's current position. False on a bad header, a picture beyond the
// plausibility limit, a short read, a chunk length out of range or a chunk that does not inflate to
// exactly its bytes.
bool ReadRawImage(FILE* inFile, Image& outImage);
bool ReadRawImageFile(const Path& inPath, Image& outImage);

// Writes the image to the stream; false for a null stream, a failed write or a failed deflate.
// Images with padded rows are stored uncompressed, their rows (and chroma planes) made compact.
bool WriteRawImage(IStream* ioStream, const Image& inImage);
bool WriteRawImageFile(const Path& inPath, const Image& inImage);
// Writes into a stream over the buffer, from its start.
bool EncodeRawImage(ByteBuffer& outBytes, const Image& inImage);

}  // namespace vek::gfx
