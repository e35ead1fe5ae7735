#include "unit_webcam_service/io/PNGCodec.h"

#include "unit_webcam_service/io/ChunkBounds.h"
#include "unit_webcam_service/io/ImageCodecTables.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"
#include "unit_webcam_service/io/PNGError.h"
#include "unit_webcam_service/io/PNGFile.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

// libpng's errors are raised as PNGError from its error routine and caught in the operation that
// called the library; the library's structures are released by the holders below on every path.

namespace vek::image {

namespace {

// Called after each row: a cancelled decode ends through libpng's own error path.
void StopWhenCancelled(png_structp inPng, png_uint_32, int) {
  if (vek::gfx::IsDecodeCancelled()) png_error(inPng, "decode cancelled");
}

constexpr size_t kSignatureSize = 8;
constexpr uint64_t kLibpngChunkLimit = 8000000;

[[noreturn]] void ThrowError(png_structp, png_const_charp inMessage) { throw PNGError(inMessage); }
void DropWarning(png_structp, png_const_charp) {}

struct ReadStructs {
  png_structp mPng = nullptr;
  png_infop mInfo = nullptr;
  ReadStructs() {
    mPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ThrowError, DropWarning);
    if (mPng != nullptr) mInfo = png_create_info_struct(mPng);
  }
  ~ReadStructs() {
    if (mPng != nullptr) png_destroy_read_struct(&mPng, mInfo != nullptr ? &mInfo : nullptr, nullptr);
  }
  bool IsReady() const { return mPng != nullptr && mInfo != nullptr; }
};

struct WriteStructs {
  png_structp mPng = nullptr;
  png_infop mInfo = nullptr;
  WriteStructs() {
    mPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ThrowError, DropWarning);
    if (mPng != nullptr) mInfo = png_create_info_struct(mPng);
  }
  ~WriteStructs() {
    if (mPng != nullptr) png_destroy_write_struct(&mPng, mInfo != nullptr ? &mInfo : nullptr);
  }
  bool IsReady() const { return mPng != nullptr && mInfo != nullptr; }
};

// Where a reading starts: an open file whose signature was read and checked, or memory bytes read
// from their first byte. inInputBytes bounds what one chunk may make libpng allocate.
struct PNGInput {
  FILE* mFile = nullptr;
  gfx::PNGBufferReadState mBuffer;
  uint64_t mInputBytes = 0;
};

void Attach(png_structp ioPng, PNGInput& ioInput) {
  if (ioInput.mFile != nullptr) {
    png_init_io(ioPng, ioInput.mFile);
    png_set_sig_bytes(ioPng, int(kSignatureSize));
  } else {
    gfx::SetPNGBufferSource(ioPng, &ioInput.mBuffer);
  }
  // A chunk may make libpng allocate no more than libpng's own limit, or than the whole input
  // when that is larger (the photo data of a large photo).
  const uint64_t most = std::min<uint64_t>(std::max<uint64_t>(ioInput.mInputBytes == gfx::kUnknownInputBytes
                                                                  ? 0 : ioInput.mInputBytes, kLibpngChunkLimit),
                                           PNG_SIZE_MAX);
  png_set_chunk_malloc_max(ioPng, png_alloc_size_t(most));
}

bool HasSignature(const uint8_t* inBytes) { return png_sig_cmp(inBytes, 0, kSignatureSize) == 0; }

// Opens a file and checks its signature; the file is then past it.
FILE* OpenChecked(const Path& inPath, uint64_t& outInputBytes) {
  FILE* file = inPath.Open("rb");
  if (file == nullptr) return nullptr;
  uint8_t signature[kSignatureSize];
  if (std::fread(signature, 1, kSignatureSize, file) != kSignatureSize || !HasSignature(signature)) {
    std::fclose(file);
    return nullptr;
  }
  if (!gfx::GetBytesLeft(file, outInputBytes)) outInputBytes = gfx::kUnknownInputBytes;
  return file;
}

// The chunks libpng reads up to the one of inLastType lie within the input: one claiming more than
// the input holds would have libpng allocate for it (up to 2 GiB) before it finds the end. A file
// is left just past its signature.
bool ChunksFit(PNGInput& ioInput, const char* inLastType) {
  if (ioInput.mFile != nullptr)
    return ioInput.mInputBytes == gfx::kUnknownInputBytes ||
           gfx::PNGChunksFitInFile(ioInput.mFile, ioInput.mInputBytes + kSignatureSize, inLastType);
  return gfx::PNGChunksFit(ioInput.mBuffer.mBuffer->GetData(), ioInput.mBuffer.mBuffer->GetSize(), inLastType);
}

bool MemoryInput(const RawImageData* inRaw, PNGInput& outInput) {
  if (inRaw == nullptr || inRaw->GetSize() < kSignatureSize || !HasSignature(inRaw->GetBytes().GetData())) return false;
  outInput.mBuffer.mBuffer = &inRaw->GetBytes();
  outInput.mBuffer.mPosition = 0;
  outInput.mInputBytes = inRaw->GetSize();
  return true;
}

bool ReadHeaderFrom(PNGInput& ioInput, uint32_t* outWidth, uint32_t* outHeight, int* outFlags) {
  if (!ChunksFit(ioInput, "IDAT")) return false;
  try {
    ReadStructs structs;
    if (!structs.IsReady()) return false;
    Attach(structs.mPng, ioInput);
    png_read_info(structs.mPng, structs.mInfo);
    const int colour = png_get_color_type(structs.mPng, structs.mInfo);
    const int depth = png_get_bit_depth(structs.mPng, structs.mInfo);
    if (colour == PNG_COLOR_TYPE_PALETTE || (colour == PNG_COLOR_TYPE_GRAY && depth < 8)) png_set_expand(structs.mPng);
    if (depth == 16) png_set_strip_16(structs.mPng);
    png_read_update_info(structs.mPng, structs.mInfo);
    const uint32_t width = png_get_image_width(structs.mPng, structs.mInfo);
    const uint32_t height = png_get_image_height(structs.mPng, structs.mInfo);
    if (!gfx::IsPlausibleImageSize(width, height)) return false;
    const int expanded = png_get_color_type(structs.mPng, structs.mInfo);
    int flags = kImageDecodable;
    if (expanded & PNG_COLOR_MASK_COLOR) flags |= kImageHasColour;
    if (expanded & PNG_COLOR_MASK_ALPHA) flags |= kImageHasAlpha;
    if (outWidth != nullptr) *outWidth = width;
    if (outHeight != nullptr) *outHeight = height;
    if (outFlags != nullptr) *outFlags = flags;
    return true;
  } catch (...) {
    return false;
  }
}

// Appends the data of "fbAr" chunks to the buffer given as the routine's user data and takes them
// as handled; other unknown chunks are left to libpng (ancillary ones are skipped).
int ReadPrivateChunk(png_structp ioPng, png_unknown_chunkp inChunk) {
  auto* extra = static_cast<ByteBuffer*>(png_get_user_chunk_ptr(ioPng));
  if (std::memcmp(inChunk->name, kPrivateChunkType, 4) != 0) return 0;
  if (inChunk->size > 0 && (inChunk->size > UINT32_MAX || !extra->Append(inChunk->data, uint32_t(inChunk->size))))
    png_error(ioPng, "Read Error (private chunk)");
  return 1;
}

uint32_t BytesPerPixel(int inType) {
  switch (inType) {
    case PNGCodec::kTypeRGB: return 3;
    case PNGCodec::kTypeRGBA: return 4;
    case PNGCodec::kTypeGrey: return 1;
    default: return 0;
  }
}

bool DecodeFrom(PNGInput& ioInput, int inType, uint32_t inWidth, uint32_t inHeight, uint8_t* outPixels,
                ByteBuffer* ioExtra) {
  const uint32_t bytes = BytesPerPixel(inType);
  if (bytes == 0 || outPixels == nullptr || !ChunksFit(ioInput, "IEND")) return false;
  enum { kHeader, kRows, kEnd } stage = kHeader;
  try {
    ReadStructs structs;
    if (!structs.IsReady()) return false;
    png_structp png = structs.mPng;
    png_infop info = structs.mInfo;
    Attach(png, ioInput);
    if (ioExtra != nullptr) {
      png_set_read_user_chunk_fn(png, ioExtra, ReadPrivateChunk);
      png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, reinterpret_cast<png_const_bytep>(kPrivateChunkType),
                                  1);
    }
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
    // The caller's buffer was sized from a header read before; a picture that has changed since is
    // never written into it.
    if (width != inWidth || height != inHeight) return false;

    // Palettes and grey below 8 bits are expanded with their transparency, which becomes alpha;
    // RGB and grey targets strip it again, so every pixel has the target's size.
    int effective = colour;
    if (colour == PNG_COLOR_TYPE_PALETTE || (colour == PNG_COLOR_TYPE_GRAY && depth < 8)) {
      png_set_expand(png);
      const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
      if (colour == PNG_COLOR_TYPE_PALETTE) effective = transparency ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
      else effective = transparency ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
    }
    if (depth == 16) png_set_strip_16(png);
    const bool alpha = (effective & PNG_COLOR_MASK_ALPHA) != 0;
    const bool colourful = (effective & PNG_COLOR_MASK_COLOR) != 0;
    if (inType != PNGCodec::kTypeRGBA && alpha) png_set_strip_alpha(png);
    if (inType == PNGCodec::kTypeRGBA && !alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (inType != PNGCodec::kTypeGrey && !colourful) png_set_gray_to_rgb(png);
    if (inType == PNGCodec::kTypeGrey && colourful) {
      // libpng 1.2's default weights (6968, 23434, 2366 of 32768), also for files with colour-space
      // chunks, from which later versions derive others.
      png_set_rgb_to_gray_fixed(png, PNG_ERROR_ACTION_NONE, 21265, 71515);
      if (colour == PNG_COLOR_TYPE_PALETTE) png_set_gamma(png, 1.0, 1.0);
    }
    png_set_interlace_handling(png);
    png_set_read_status_fn(png, StopWhenCancelled);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != size_t(inWidth) * bytes) return false;
    std::vector<png_bytep> rows(inHeight);
    for (uint32_t y = 0; y < inHeight; ++y) rows[y] = outPixels + size_t(y) * rowBytes;
    stage = kRows;
    png_read_image(png, rows.data());
    stage = kEnd;
    png_read_end(png, info);
    return true;
  } catch (...) {
    // An error while the rows are read is damage; one after them (a missing or broken end chunk)
    // leaves every pixel decoded, as the image file layer takes it.
    if (stage == kRows && !gfx::IsDecodeCancelled()) gfx::NoteDamagedPicture();
    return stage == kEnd;
  }
}

void AppendToBytes(png_structp ioPng, png_bytep inData, size_t inCount) {
  auto* out = static_cast<ByteBuffer*>(png_get_io_ptr(ioPng));
  if (inCount > UINT32_MAX || !out->Append(inData, uint32_t(inCount))) png_error(ioPng, "Write Error (ByteBuffer)");
}

void FlushNothing(png_structp) {}

struct PNGEncodeJob {
  uint32_t mWidth;
  uint32_t mHeight;
  int mType;
  const uint8_t* mPixels;
  int mLevel;
  const ByteBuffer* mExtra;
};

bool EncodeTo(FILE* inFile, ByteBuffer* outBytes, const PNGEncodeJob& inJob) {
  const uint32_t bytes = BytesPerPixel(inJob.mType);
  if (bytes == 0 || inJob.mPixels == nullptr) return false;
  const int colourType = inJob.mType == PNGCodec::kTypeGrey  ? PNG_COLOR_TYPE_GRAY
                         : inJob.mType == PNGCodec::kTypeRGB ? PNG_COLOR_TYPE_RGB
                                                             : PNG_COLOR_TYPE_RGB_ALPHA;
  try {
    WriteStructs structs;
    if (!structs.IsReady()) return false;
    png_structp png = structs.mPng;
    png_infop info = structs.mInfo;
    if (inFile != nullptr) png_init_io(png, inFile);
    else png_set_write_fn(png, outBytes, AppendToBytes, FlushNothing);
    if (inJob.mLevel >= 0) png_set_compression_level(png, inJob.mLevel);
    png_set_IHDR(png, info, inJob.mWidth, inJob.mHeight, 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t rowBytes = size_t(inJob.mWidth) * bytes;
    std::vector<png_bytep> rows(inJob.mHeight);
    for (uint32_t y = 0; y < inJob.mHeight; ++y) rows[y] = const_cast<png_bytep>(inJob.mPixels + size_t(y) * rowBytes);
    png_write_image(png, rows.data());
    if (inJob.mExtra != nullptr) {
      // One unknown chunk after the image data: libpng writes it last, immediately before IEND.
      png_unknown_chunk chunk;
      std::memcpy(chunk.name, kPrivateChunkType, 5);
      chunk.data = const_cast<png_bytep>(inJob.mExtra->GetData());
      chunk.size = inJob.mExtra->GetSize();
      chunk.location = PNG_AFTER_IDAT;
      png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, reinterpret_cast<png_const_bytep>(kPrivateChunkType),
                                  1);
      png_set_unknown_chunks(png, info, &chunk, 1);
      png_set_unknown_chunk_location(png, info, 0, PNG_AFTER_IDAT);
    }
    png_write_end(png, info);
    return true;
  } catch (...) {
    return false;
  }
}

bool WriteAll(FILE* inFile, const uint8_t* inData, uint64_t inCount) {
  return inCount == 0 || std::fwrite(inData, 1, size_t(inCount), inFile) == inCount;
}

uint64_t FileSize(FILE* inFile) {
  uint64_t size = gfx::kUnknownInputBytes;
  if (fseeko(inFile, 0, SEEK_SET) != 0 || !gfx::GetBytesLeft(inFile, size)) return gfx::kUnknownInputBytes;
  return size;
}

bool ReadAt(FILE* inFile, uint64_t inPosition, uint8_t* outData, uint64_t inCount) {
  if (inCount == 0) return true;
  return fseeko(inFile, off_t(inPosition), SEEK_SET) == 0 && std::fread(outData, 1, size_t(inCount), inFile) == inCount;
}

}  // namespace

PNGCodec::PNGCodec() : PixelTypeCodec(kImageFormatPNG) {}

std::unique_ptr<ImageCodec> PNGCodec::Create() { return std::unique_ptr<ImageCodec>(new PNGCodec()); }

bool PNGCodec::IsPNGFile(const Path& inPath) {
  uint8_t signature[kSignatureSize];
  return ReadFileStart(inPath, signature, kSignatureSize) && HasSignature(signature);
}

int PNGCodec::CompressionLevel() const {
  float value = 0.0f;
  if (!GetSetValue(kParamPNGCompression, value)) return -1;
  return std::clamp(int(double(value) * 9.0), 0, 9);
}

bool PNGCodec::ReadFileHeader(const Path& inPath, uint32_t* outWidth, uint32_t* outHeight, int* outFlags) {
  PNGInput input;
  input.mFile = OpenChecked(inPath, input.mInputBytes);
  if (input.mFile == nullptr) return false;
  const bool read = ReadHeaderFrom(input, outWidth, outHeight, outFlags);
  std::fclose(input.mFile);
  return read;
}

bool PNGCodec::ReadHeader(const RawImageData* inRaw, uint32_t* outWidth, uint32_t* outHeight, int* outFlags) {
  PNGInput input;
  return MemoryInput(inRaw, input) && ReadHeaderFrom(input, outWidth, outHeight, outFlags);
}

bool PNGCodec::DecodeFile(const Path& inPath, int inType, uint32_t inWidth, uint32_t inHeight, uint8_t* outPixels,
                          ByteBuffer* ioExtra) {
  PNGInput input;
  input.mFile = OpenChecked(inPath, input.mInputBytes);
  if (input.mFile == nullptr) return false;
  const bool decoded = DecodeFrom(input, inType, inWidth, inHeight, outPixels, ioExtra);
  std::fclose(input.mFile);
  return decoded;
}

bool PNGCodec::DecodeData(const RawImageData* inRaw, int inType, uint32_t inWidth, uint32_t inHeight,
                          uint8_t* outPixels) {
  PNGInput input;
  return MemoryInput(inRaw, input) && DecodeFrom(input, inType, inWidth, inHeight, outPixels, nullptr);
}

bool PNGCodec::EncodeFile(const Path& inPath, uint32_t inWidth, uint32_t inHeight, int inType,
                          const uint8_t* inPixels, const ByteBuffer* inExtra) {
  if (BytesPerPixel(inType) == 0) return false;
  FILE* file = inPath.Open("wb");
  if (file == nullptr) return false;
  const bool encoded = EncodeTo(file, nullptr, {inWidth, inHeight, inType, inPixels, CompressionLevel(), inExtra});
  const bool closed = std::fclose(file) == 0;
  return encoded && closed;
}

bool PNGCodec::EncodeData(std::unique_ptr<RawImageData>* ioRaw, uint32_t inWidth, uint32_t inHeight, int inType,
                          const uint8_t* inPixels) {
  if (ioRaw == nullptr || BytesPerPixel(inType) == 0) return false;
  if (*ioRaw == nullptr) *ioRaw = std::make_unique<RawImageData>();
  RawImageData& raw = **ioRaw;
  raw.SetFormat(kImageFormatPNG);
  raw.GetBytes().Resize(0);
  if (!EncodeTo(nullptr, &raw.GetBytes(), {inWidth, inHeight, inType, inPixels, CompressionLevel(), nullptr}))
    return false;
  raw.GetBytes().Compact(1.0);
  return true;
}

bool PNGCodec::DecodeFilePixels(const Path& inPath, int inType, PixelTarget& ioTarget, ByteBuffer* ioExtra) {
  uint32_t width = 0, height = 0;
  if (!ReadFileHeader(inPath, &width, &height, nullptr)) return false;
  uint8_t* pixels = ioTarget.PixelsFor(width, height);
  return pixels != nullptr && DecodeFile(inPath, inType, width, height, pixels, ioExtra);
}

bool PNGCodec::DecodeDataPixels(const RawImageData* inRaw, int inType, PixelTarget& ioTarget) {
  uint32_t width = 0, height = 0;
  if (!ReadHeader(inRaw, &width, &height, nullptr)) return false;
  uint8_t* pixels = ioTarget.PixelsFor(width, height);
  return pixels != nullptr && DecodeData(inRaw, inType, width, height, pixels);
}

bool PNGCodec::EncodeFilePixels(const Path& inPath, int inType, uint32_t inWidth, uint32_t inHeight,
                                const uint8_t* inPixels, const ByteBuffer* inExtra, const StereoInfo*) {
  return EncodeFile(inPath, inWidth, inHeight, inType, inPixels, inExtra);
}

bool PNGCodec::EncodeDataPixels(std::unique_ptr<RawImageData>* ioRaw, int inType, uint32_t inWidth,
                                uint32_t inHeight, const uint8_t* inPixels) {
  return EncodeData(ioRaw, inWidth, inHeight, inType, inPixels);
}

bool PNGCodec::ReadRaw(const Path& inPath, RawImageData* ioRaw, ByteBuffer* ioExtra, uint32_t& outWidth,
                       uint32_t& outHeight, StereoInfo* outStereo) {
  if (outStereo != nullptr) *outStereo = StereoInfo();
  if (!ReadFileHeader(inPath, &outWidth, &outHeight, nullptr)) return false;
  if (ioRaw == nullptr && ioExtra == nullptr) return true;
  FILE* file = inPath.Open("rb");
  if (file == nullptr) return false;
  const uint64_t size = FileSize(file);
  bool found = false;
  uint64_t position = 0, total = 0;
  bool read = size <= UINT32_MAX && gfx::FindPNGChunkInFile(file, size, kPrivateChunkType, found, position, total);
  if (!found) position = total = 0;
  if (read && ioRaw != nullptr) {
    // The file without the private chunk.
    ioRaw->SetFormat(kImageFormatPNG);
    ByteBuffer& bytes = ioRaw->GetBytes();
    bytes.Resize(uint32_t(size - total));
    read = bytes.GetSize() == size - total && ReadAt(file, 0, bytes.GetData(), position) &&
           ReadAt(file, position + total, bytes.GetData() + position, size - position - total);
  }
  if (read && ioExtra != nullptr && total > 12) {
    const uint32_t length = uint32_t(total - 12);
    ioExtra->Resize(length);
    read = ioExtra->GetSize() == length && ReadAt(file, position + 8, ioExtra->GetData(), length);
  }
  std::fclose(file);
  return read;
}

bool PNGCodec::WriteRaw(const Path& inPath, const RawImageData* inRaw, const ByteBuffer* inExtra) {
  if (inRaw == nullptr || inRaw->GetFormat() != kImageFormatPNG) return false;
  const ByteBuffer& bytes = inRaw->GetBytes();
  // Without an end chunk the private chunk goes at the end of the data.
  uint64_t end = 0, endSize = 0;
  if (!gfx::FindPNGChunkIn(bytes.GetData(), bytes.GetSize(), "IEND", end, endSize)) end = bytes.GetSize();
  FILE* file = inPath.Open("wb");
  if (file == nullptr) return false;
  bool written = WriteAll(file, bytes.GetData(), end);
  if (written && inExtra != nullptr) {
    const uint32_t length = inExtra->GetSize();
    uint8_t header[8] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
    std::memcpy(header + 4, kPrivateChunkType, 4);
    uLong crc = crc32(0, header + 4, 4);
    if (length > 0) crc = crc32(crc, inExtra->GetData(), length);
    const uint8_t trailer[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    written = WriteAll(file, header, 8) && WriteAll(file, inExtra->GetData(), length) && WriteAll(file, trailer, 4);
  }
  written = written && WriteAll(file, bytes.GetData() + end, bytes.GetSize() - end);
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

bool PNGCodec::GetImageSize(const RawImageData* inRaw, uint32_t& outWidth, uint32_t& outHeight) {
  return ReadHeader(inRaw, &outWidth, &outHeight, nullptr);
}

bool PNGCodec::GetFileImageSize(const Path& inPath, uint32_t& outWidth, uint32_t& outHeight, int& outFlags) {
  return ReadFileHeader(inPath, &outWidth, &outHeight, &outFlags);
}

bool PNGCodec::CanDecode(const RawImageData* inRaw) {
  return inRaw != nullptr && inRaw->GetSize() >= kSignatureSize && HasSignature(inRaw->GetBytes().GetData());
}

void PNGCodec::UpdateImageSize() { UpdateHeldSize(true); }

}  // namespace vek::image
