#include "unit_webcam_service/io/RawImageFile.h"

#include "unit_webcam_service/io/ImageSizeLimit.h"

#include "vek/Compression.h"
#include "vek/IByteStream.h"
#include "vek/IFileStream.h"
#include "vek/PixelFormat.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vek::gfx {

namespace {

// zlib's densest coding: one byte of a deflate stream gives at most 1032 bytes.
constexpr uint64_t kMostDeflateExpansion = 1032;

void Put32(uint8_t* outBytes, uint32_t inValue) {
  outBytes[0] = uint8_t(inValue);
  outBytes[1] = uint8_t(inValue >> 8);
  outBytes[2] = uint8_t(inValue >> 16);
  outBytes[3] = uint8_t(inValue >> 24);
}

uint32_t Get32(const uint8_t* inBytes) {
  return uint32_t(inBytes[0]) | uint32_t(inBytes[1]) << 8 | uint32_t(inBytes[2]) << 16 | uint32_t(inBytes[3]) << 24;
}

// Chunk k of count over size bytes starts here; products stay far inside 64 bits.
uint64_t ChunkStart(uint64_t inSize, uint32_t inChunk, uint32_t inCount) { return inSize * inChunk / inCount; }

bool IsPlanar(int inType) {
  return inType == PixelFormat_YV12 || inType == PixelFormat_NV12 || inType == PixelFormat_I420 ||
         inType == PixelFormat_I422 || inType == PixelFormat_I444;
}

// Inflates one chunk into exactly its bytes: the stream must end, fill the area and use all input,
// so no byte of the picture is left as it was allocated.
bool InflateChunk(const uint8_t* inData, uint32_t inLength, uint8_t* outData, uint32_t inOutLength) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(inData);
  stream.avail_in = inLength;
  stream.next_out = outData;
  stream.avail_out = inOutLength;
  const int result = inflate(&stream, Z_FINISH);
  const bool exact = result == Z_STREAM_END && stream.avail_in == 0 && stream.avail_out == 0;
  return inflateEnd(&stream) == Z_OK && exact;
}

void RunCompression(CompressionJob* ioJob, int) {
  ioJob->mSucceeded = DeflateToBuffer(ioJob->mSource, ioJob->mSourceBytes, ioJob->mOutput);
}

void RunDecompression(DecompressionJob* ioJob, int) {
  ioJob->mSucceeded = InflateChunk(ioJob->mInput.GetData(), ioJob->mInput.GetSize(), ioJob->mDestination,
                                   ioJob->mDestinationBytes);
}

bool WriteAll(IStream& ioStream, const void* inData, uint64_t inCount) {
  const uint8_t* data = static_cast<const uint8_t*>(inData);
  while (inCount > 0) {
    const uint32_t part = uint32_t(std::min<uint64_t>(inCount, 1u << 30));
    if (ioStream.Write(data, part) != part) return false;
    data += part;
    inCount -= part;
  }
  return true;
}

bool WriteChunk(IStream& ioStream, const ByteBuffer& inChunk) {
  uint8_t length[4];
  Put32(length, inChunk.GetSize());
  return WriteAll(ioStream, length, 4) && WriteAll(ioStream, inChunk.GetData(), inChunk.GetSize());
}

// Holds the pool for one read or write; on every way out it waits for the jobs (they use the
// caller's slots and pixels) and gives the pool back.
class PoolClaim {
public:
  PoolClaim() : mWorkers(WorkerPool::AcquireAny()) {}
  ~PoolClaim() {
    if (mWorkers > 0) {
      WorkerPool::WaitAll();
      WorkerPool::Release();
    }
  }
  PoolClaim(const PoolClaim&) = delete;
  PoolClaim& operator=(const PoolClaim&) = delete;
  int Workers() const { return mWorkers; }

private:
  int mWorkers;
};

bool WriteCompressed(IStream& ioStream, const uint8_t* inData, uint64_t inSize, uint32_t inChunks) {
  // The slots outlive the claim, which waits for the jobs that use them.
  std::vector<CompressionJob> slots;
  PoolClaim claim;
  const int workers = claim.Workers();
  if (workers == 0) {
    ByteBuffer chunk;
    for (uint32_t k = 0; k < inChunks; ++k) {
      const uint64_t start = ChunkStart(inSize, k, inChunks);
      if (!DeflateToBuffer(inData + start, uint32_t(ChunkStart(inSize, k + 1, inChunks) - start), chunk)) return false;
      if (!WriteChunk(ioStream, chunk)) return false;
    }
    return true;
  }

  slots.resize(size_t(workers));
  ByteBuffer taken;
  // Chunk k goes to slot k mod n; the slot's previous chunk (k - n) is written once it is done, so
  // the chunks reach the stream in order while later ones are still compressing.
  for (uint32_t k = 0; k < inChunks + uint32_t(workers); ++k) {
    const int index = int(k % uint32_t(workers));
    CompressionJob& slot = slots[size_t(index)];
    bool haveOutput = false;
    if (slot.mBusy) {
      WorkerPool::Wait(index);
      slot.mBusy = false;
      if (!slot.mSucceeded) return false;
      taken.Swap(slot.mOutput);
      haveOutput = true;
    }
    if (k < inChunks) {
      const uint64_t start = ChunkStart(inSize, k, inChunks);
      slot.mSource = inData + start;
      slot.mSourceBytes = uint32_t(ChunkStart(inSize, k + 1, inChunks) - start);
      slot.mBusy = true;
      slot.mChunk = k;
      slot.mSucceeded = false;
      WorkerPool::Post(index, NewBoundCallback1Arg<int>(&RunCompression, &slot));
    }
    if (haveOutput && !WriteChunk(ioStream, taken)) return false;
  }
  return true;
}

bool ReadCompressed(FILE* inFile, uint8_t* outData, uint64_t inSize, uint32_t inChunks) {
  std::vector<DecompressionJob> slots;
  PoolClaim claim;
  const int workers = claim.Workers();
  slots.resize(size_t(workers > 0 ? workers : 1));
  for (uint32_t k = 0; k < inChunks; ++k) {
    const uint64_t start = ChunkStart(inSize, k, inChunks);
    const uint64_t bytes = ChunkStart(inSize, k + 1, inChunks) - start;
    uint8_t field[4];
    if (std::fread(field, 1, 4, inFile) != 4) return false;
    const uint32_t length = Get32(field);
    // Checked before anything is allocated for it.
    uint64_t left = kUnknownInputBytes;
    GetBytesLeft(inFile, left);
    if (length < 1 || length > 2 * bytes + 100 || length > left) return false;

    const int index = workers > 0 ? int(k % uint32_t(workers)) : 0;
    DecompressionJob& slot = slots[size_t(index)];
    if (workers > 0) {
      WorkerPool::Wait(index);
      if (!slot.mSucceeded) return false;
    }
    slot.mInput.Resize(length);
    if (slot.mInput.GetSize() != length || std::fread(slot.mInput.GetData(), 1, length, inFile) != length) return false;
    slot.mDestination = outData + start;
    slot.mDestinationBytes = uint32_t(bytes);
    if (workers == 0) {
      if (!InflateChunk(slot.mInput.GetData(), length, slot.mDestination, slot.mDestinationBytes)) return false;
      continue;
    }
    slot.mSucceeded = true;
    WorkerPool::Post(index, NewBoundCallback1Arg<int>(&RunDecompression, &slot));
  }
  if (workers > 0) WorkerPool::WaitAll();
  for (const DecompressionJob& slot : slots)
    if (!slot.mSucceeded) return false;
  return true;
}

// Rows of a padded image (or a view) written compact; planar types with all their planes.
bool WriteRows(IStream& ioStream, const Image& inImage, uint64_t inRowBytes) {
  if (IsPlanar(inImage.GetFormat())) {
    Image compact = inImage;
    compact.CompactCopy(inImage.GetData(), ImageDataKind_Smart);
    if (!compact.IsValid() || compact.GetPixels() == nullptr) return false;
    return WriteAll(ioStream, compact.GetPixels(), compact.GetDescriptor().GetDataSize64());
  }
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y) {
    const uint8_t* row = inImage.GetRow(int(y));
    if (row == nullptr || !WriteAll(ioStream, row, inRowBytes)) return false;
  }
  return true;
}

}  // namespace

bool ReadRawImage(FILE* inFile, Image& outImage) {
  if (inFile == nullptr) return false;
  uint8_t header[kRawImageHeaderSize];
  if (std::fread(header, 1, sizeof header, inFile) != sizeof header) return false;
  if (std::memcmp(header, kRawImageMagic, 6) != 0) return false;
  const int32_t version = int32_t(Get32(header + 8));
  const int32_t headerVersion = int32_t(Get32(header + 12));
  const int32_t width = int32_t(Get32(header + 16));
  const int32_t height = int32_t(Get32(header + 20));
  const int32_t type = int32_t(Get32(header + 24));
  if (version != kRawImageVersion || width < 0 || width > kRawImageMaxSide || height < 0 ||
      height > kRawImageMaxSide || type < 0 || type > kRawImageMaxPixelType || headerVersion > kRawImageHeaderVersion)
    return false;

  uint32_t compressed = 0, chunks = 1;
  if (headerVersion == kRawImageHeaderVersion) {
    uint8_t extension[kRawImageExtensionSize];
    if (std::fread(extension, 1, sizeof extension, inFile) != sizeof extension) return false;
    compressed = Get32(extension);
    chunks = Get32(extension + 4);
    if (compressed > 1 || (compressed == 1 && chunks != 8 && chunks != 16)) return false;
    if (compressed == 0) chunks = 1;
  }

  const uint64_t rowBytes = uint64_t(width) * uint64_t(std::max(GetBytesPerPixel(type), 0));
  const uint64_t size = rowBytes > UINT32_MAX ? UINT64_MAX : GetImageDataSize64(type, uint32_t(rowBytes), uint32_t(height));
  if (size == 0) {
    outImage = Image(uint32_t(width), uint32_t(height), type);
    return true;
  }
  uint64_t left = kUnknownInputBytes;
  GetBytesLeft(inFile, left);
  const uint64_t least = compressed ? DivideRoundingUp(size, kMostDeflateExpansion) : size;
  if (!IsPlausibleImageSize(uint64_t(width), uint64_t(height), least, left)) return false;
  Image image(uint32_t(width), uint32_t(height), type);
  uint8_t* pixels = image.IsValid() ? image.GetWritablePixels() : nullptr;
  if (pixels == nullptr || image.GetDescriptor().GetDataSize64() != size) return false;
  outImage = image;

  if (!compressed) return std::fread(pixels, 1, size_t(size), inFile) == size;
  return ReadCompressed(inFile, pixels, size, chunks);
}

bool ReadRawImageFile(const Path& inPath, Image& outImage) {
  FILE* file = inPath.Open("rb");
  if (file == nullptr) return false;
  const bool read = ReadRawImage(file, outImage);
  std::fclose(file);
  return read;
}

bool WriteRawImage(IStream* ioStream, const Image& inImage) {
  if (ioStream == nullptr) return false;
  const ImageDescriptor& descriptor = inImage.GetDescriptor();
  const int type = descriptor.mFormat;
  uint8_t header[kRawImageHeaderSize + kRawImageExtensionSize] = {};
  std::memcpy(header, kRawImageMagic, 6);
  Put32(header + 8, kRawImageVersion);
  Put32(header + 12, kRawImageHeaderVersion);
  Put32(header + 16, descriptor.mWidth);
  Put32(header + 20, descriptor.mHeight);
  Put32(header + 24, uint32_t(type));
  if (!WriteAll(*ioStream, header, kRawImageHeaderSize)) return false;

  const uint64_t rowBytes = uint64_t(descriptor.mWidth) * uint64_t(std::max(GetBytesPerPixel(type), 0));
  const uint64_t size = rowBytes > UINT32_MAX ? UINT64_MAX : GetImageDataSize64(type, uint32_t(rowBytes), descriptor.mHeight);
  if (size > kMaxImageDataSize) return false;
  // Compressed data is the memory from the first row on, which must hold the whole picture: rows
  // without gaps, and planes where a compact image has them.
  const bool contiguous = uint64_t(descriptor.mStride) == rowBytes &&
                          (!IsPlanar(type) || (descriptor.mOffset == 0 && descriptor.mUOffset == 0 &&
                                               descriptor.mVOffset == 0 && !inImage.IsView()));
  const bool compress = size > kRawImageCompressAbove && contiguous;
  const uint32_t chunks = compress ? (size <= kRawImageFewChunksLimit ? 8 : 16) : 1;
  Put32(header + kRawImageHeaderSize, compress ? 1 : 0);
  Put32(header + kRawImageHeaderSize + 4, chunks);
  if (!WriteAll(*ioStream, header + kRawImageHeaderSize, kRawImageExtensionSize)) return false;
  if (rowBytes == 0 || descriptor.mHeight == 0) return true;

  if (!contiguous) return WriteRows(*ioStream, inImage, rowBytes);
  const uint8_t* data = inImage.GetPixels();
  if (data == nullptr) return false;
  if (!compress) return WriteAll(*ioStream, data, size);
  return WriteCompressed(*ioStream, data, size, chunks);
}

bool WriteRawImageFile(const Path& inPath, const Image& inImage) {
  FILE* file = inPath.Open("wb");
  if (file == nullptr) return false;
  IFileStream stream(file, false);
  const bool written = WriteRawImage(&stream, inImage);
  return std::fclose(file) == 0 && written;
}

bool EncodeRawImage(ByteBuffer& outBytes, const Image& inImage) {
  outBytes.Clear();
  IByteStream stream(&outBytes);
  return WriteRawImage(&stream, inImage);
}

}  // namespace vek::gfx
