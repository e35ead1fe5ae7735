#include "unit_webcam_service/io/PNGFile.h"

#include "unit_webcam_service/io/ChunkBounds.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <png.h>
#include <zlib.h>

#include <cstring>

// libpng reports errors by longjmp. The functions that set the jump point keep only plain values
// in their frames (the images they fill live in the callers' frames), and the callbacks hold none,
// so a jump never passes a C++ object with a destructor.

namespace vek::gfx {

namespace {

// Called after each row: a cancelled decode ends through libpng's own error path.
void StopWhenCancelled(png_structp inPng, png_uint_32, int) {
  if (vek::gfx::IsDecodeCancelled()) png_error(inPng, "decode cancelled");
}

enum ReadStage { kReadingHeader, kReadingRows, kReadingEnd };

// The largest side libpng is allowed to accept; the image layer refuses larger images anyway.
constexpr png_uint_32 kMaxSide = 16384;

void ReadFromBuffer(png_structp ioPng, png_bytep outData, size_t inCount) {
  auto* state = static_cast<PNGBufferReadState*>(png_get_io_ptr(ioPng));
  const uint32_t size = state->mBuffer->GetSize();
  if (inCount > size || uint32_t(state->mPosition) > size - inCount) png_error(ioPng, "Read Error (ByteBuffer)");
  std::memcpy(outData, state->mBuffer->GetData() + state->mPosition, inCount);
  state->mPosition += int32_t(inCount);
}

void AppendToBuffer(png_structp ioPng, png_bytep inData, size_t inCount) {
  auto* out = static_cast<ByteBuffer*>(png_get_io_ptr(ioPng));
  if (inCount > 0xFFFFFFFFu || !out->Append(inData, uint32_t(inCount))) png_error(ioPng, "Write Error (ByteBuffer)");
}

void FlushNothing(png_structp) {}

// Errors end the operation through the jump point; neither errors nor warnings are printed.
void JumpOnError(png_structp ioPng, png_const_charp) { png_longjmp(ioPng, 1); }
void DropWarning(png_structp, png_const_charp) {}

bool IsHonoured(int inType) {
  switch (inType) {
    case PixelFormat_RGBA: case PixelFormat_RGB: case PixelFormat_UInt8: case PixelFormat_BGRA:
    case PixelFormat_BGR: case PixelFormat_RGBA16: case PixelFormat_RGB16: case PixelFormat_BGRA16:
    case PixelFormat_BGR16: case PixelFormat_GreyAlpah8:
      return true;
    default:
      return false;
  }
}

bool IsSixteenBit(int inType) {
  return inType == PixelFormat_RGBA16 || inType == PixelFormat_RGB16 || inType == PixelFormat_BGRA16 ||
         inType == PixelFormat_BGR16 || inType == PixelFormat_UInt16;
}

bool HasAlpha(int inType) {
  return inType == PixelFormat_RGBA || inType == PixelFormat_BGRA || inType == PixelFormat_RGBA16 ||
         inType == PixelFormat_BGRA16 || inType == PixelFormat_GreyAlpah8;
}

bool IsBGR(int inType) {
  return inType == PixelFormat_BGRA || inType == PixelFormat_BGR || inType == PixelFormat_BGRA16 ||
         inType == PixelFormat_BGR16;
}

int NaturalType(int inColourType, int inDepth) {
  const bool wide = inDepth == 16;
  switch (inColourType) {
    case PNG_COLOR_TYPE_GRAY: return wide ? PixelFormat_UInt16 : PixelFormat_UInt8;
    case PNG_COLOR_TYPE_RGB: return wide ? PixelFormat_RGB16 : PixelFormat_RGB;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return wide ? PixelFormat_RGBA16 : PixelFormat_GreyAlpah8;
    default: return wide ? PixelFormat_RGBA16 : PixelFormat_RGBA;  // RGB + alpha
  }
}

// Appends the data of private chunks to the buffer given as the chunk routine's user data; other
// unknown chunks are left to libpng (ancillary ones are skipped).
int ReadPrivateChunk(png_structp ioPng, png_unknown_chunkp inChunk) {
  auto* data = static_cast<ByteBuffer*>(png_get_user_chunk_ptr(ioPng));
  if (std::memcmp(inChunk->name, kPNGPrivateChunkType, 4) != 0) return 0;
  if (inChunk->size > 0xFFFFFFFFu || !data->Append(inChunk->data, uint32_t(inChunk->size)))
    png_error(ioPng, "Read Error (private chunk)");
  return 1;
}

bool DecodePNGInto(const ByteBuffer* inBytes, int inPixelType, ByteBuffer* ioPrivate, Image* ioImage) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, DropWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  png_bytepp volatile rows = nullptr;
  // How far the reading got: an error while the rows are read is damage; one after them (a
  // missing or broken end chunk) leaves every pixel decoded.
  volatile int stage = kReadingHeader;
  PNGBufferReadState state;
  state.mBuffer = inBytes;
  if (setjmp(png_jmpbuf(png))) {
    if (rows != nullptr) png_free(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (stage == kReadingRows && !IsDecodeCancelled()) NoteDamagedPicture();
    return stage == kReadingEnd;
  }
  png_set_user_limits(png, kMaxSide, kMaxSide);
  SetPNGBufferSource(png, &state);
  if (ioPrivate != nullptr) {
    png_set_read_user_chunk_fn(png, ioPrivate, ReadPrivateChunk);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS,
                                reinterpret_cast<png_const_bytep>(kPNGPrivateChunkType), 1);
  }
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);
  if (!IsPlausibleImageSize(width, height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }

  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_set_expand(png);
    colour = png_get_valid(png, info, PNG_INFO_tRNS) ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    depth = 8;
  }
  const int type = IsHonoured(inPixelType) ? inPixelType : NaturalType(colour, depth);

  // Only the bit depth of grey is expanded: a transparency chunk of a grey or RGB file is not
  // turned into alpha, so the rows always have the layout of the chosen type.
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (depth == 16) {
    if (!IsSixteenBit(type)) png_set_strip_16(png);
    else png_set_swap(png);
  } else if (IsSixteenBit(type)) {
    // 8-bit samples do not fill a 16-bit row: such requests get the natural type.
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodePNGInto(inBytes, NaturalType(colour, depth), ioPrivate, ioImage);
  }
  const bool sourceAlpha = (colour & PNG_COLOR_MASK_ALPHA) != 0;
  const bool sourceColour = (colour & PNG_COLOR_MASK_COLOR) != 0;
  if (!HasAlpha(type) && sourceAlpha) png_set_strip_alpha(png);
  if (HasAlpha(type) && !sourceAlpha) png_set_filler(png, IsSixteenBit(type) ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  if ((type == PixelFormat_UInt8 || type == PixelFormat_GreyAlpah8) && sourceColour) {
    // The weights libpng 1.2 used by default (6968, 23434, 2366 of 32768), also for files with
    // colour-space chunks, so grey results do not depend on them.
    png_set_rgb_to_gray_fixed(png, PNG_ERROR_ACTION_NONE, 21265, 71515);
  }
  if (type != PixelFormat_UInt8 && type != PixelFormat_GreyAlpah8 && type != PixelFormat_UInt16 && !sourceColour)
    png_set_gray_to_rgb(png);
  if (IsBGR(type)) png_set_bgr(png);
  png_set_interlace_handling(png);
  png_set_read_status_fn(png, StopWhenCancelled);
  png_read_update_info(png, info);
  png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);

  *ioImage = Image(width, height, type);
  if (!ioImage->IsValid() || ioImage->GetWritablePixels() == nullptr ||
      png_get_rowbytes(png, info) != size_t(width) * size_t(ioImage->GetBytesPerPixel())) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  rows = static_cast<png_bytepp>(png_malloc(png, height * sizeof(png_bytep)));
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = ioImage->GetWritableRow(int(y));
  stage = kReadingRows;
  png_read_image(png, rows);
  stage = kReadingEnd;
  png_read_end(png, info);
  png_free(png, rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

struct EncoderEntry {
  int mType;
  int mDepth;
  int mColour;
  bool mBGR;
};

constexpr EncoderEntry kEncoderTable[] = {
    {PixelFormat_RGBA, 8, PNG_COLOR_TYPE_RGB_ALPHA, false},
    {PixelFormat_RGB, 8, PNG_COLOR_TYPE_RGB, false},
    {PixelFormat_UInt8, 8, PNG_COLOR_TYPE_GRAY, false},
    {PixelFormat_UInt16, 16, PNG_COLOR_TYPE_GRAY, false},
    {PixelFormat_BGRA, 8, PNG_COLOR_TYPE_RGB_ALPHA, true},
    {PixelFormat_BGR, 8, PNG_COLOR_TYPE_RGB, true},
    {PixelFormat_RGBA16, 16, PNG_COLOR_TYPE_RGB_ALPHA, false},
    {PixelFormat_RGB16, 16, PNG_COLOR_TYPE_RGB, false},
    {PixelFormat_BGRA16, 16, PNG_COLOR_TYPE_RGB_ALPHA, true},
    {PixelFormat_BGR16, 16, PNG_COLOR_TYPE_RGB, true},
    {PixelFormat_GreyAlpah8, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false},
};

bool EncodePNGFrom(ByteBuffer* outBytes, const Image* inImage, const EncoderEntry* inEntry) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, DropWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  png_bytepp volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    if (rows != nullptr) png_free(png, rows);
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, outBytes, AppendToBuffer, FlushNothing);
  const png_uint_32 width = inImage->GetWidth(), height = inImage->GetHeight();
  png_set_IHDR(png, info, width, height, inEntry->mDepth, inEntry->mColour, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_packing(png);
  if (inEntry->mBGR) png_set_bgr(png);
  png_set_swap(png);
  rows = static_cast<png_bytepp>(png_malloc(png, height * sizeof(png_bytep)));
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(inImage->GetRow(int(y)));
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_free(png, rows);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void SetPNGBufferSource(png_struct_def* ioPng, PNGBufferReadState* ioState) {
  png_set_read_fn(ioPng, ioState, ReadFromBuffer);
}

Image DecodePNG(const ByteBuffer& inBytes, int inPixelType) { return DecodePNG(inBytes, inPixelType, nullptr); }

Image DecodePNG(const ByteBuffer& inBytes, int inPixelType, ByteBuffer* ioPrivateData) {
  if (inBytes.GetSize() < 8 || png_sig_cmp(inBytes.GetData(), 0, 8) != 0) return Image();
  // A chunk claiming more than the data holds would have libpng allocate for it and read to the end.
  if (!PNGChunksFit(inBytes.GetData(), inBytes.GetSize())) return Image();
  Image image;
  bool decoded;
  {
    ProfileScope scope("Decode PNG");
    decoded = DecodePNGInto(&inBytes, inPixelType, ioPrivateData, &image);
  }
  if (!decoded) return Image();
  image.SetPixelAspect(1.0);
  return image;
}

bool EncodePNG(ByteBuffer& outBytes, const Image& inImage) {
  if (!inImage.IsValid() || inImage.GetPixels() == nullptr) return false;
  for (const EncoderEntry& entry : kEncoderTable) {
    if (entry.mType == inImage.GetFormat()) return EncodePNGFrom(&outBytes, &inImage, &entry);
  }
  return false;
}

bool FindPNGChunk(const uint8_t* inData, uint32_t inSize, const char* inType, uint32_t& outPosition,
                  uint32_t& outTotal) {
  uint64_t position = 0, total = 0;
  if (!FindPNGChunkIn(inData, inSize, inType, position, total)) return false;
  outPosition = uint32_t(position);
  outTotal = uint32_t(total);
  return true;
}

bool InsertPNGChunkBeforeEnd(const ByteBuffer& inFile, const char* inType, const ByteBuffer& inData,
                             ByteBuffer& outFile) {
  uint32_t end = 0, endSize = 0;
  if (!FindPNGChunk(inFile.GetData(), inFile.GetSize(), "IEND", end, endSize)) return false;
  if (uint64_t(inFile.GetSize()) + inData.GetSize() + 12 > 0xFFFFFFFFu) return false;
  const uint32_t length = inData.GetSize();
  uint8_t header[8] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
  std::memcpy(header + 4, inType, 4);
  uLong crc = crc32(0, header + 4, 4);
  if (length > 0) crc = crc32(crc, inData.GetData(), length);
  const uint8_t trailer[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  ByteBuffer result;
  result.Reserve(inFile.GetSize() + length + 12);
  return result.Append(inFile.GetData(), end) && result.Append(header, 8) &&
         (length == 0 || result.Append(inData.GetData(), length)) && result.Append(trailer, 4) &&
         result.Append(inFile.GetData() + end, inFile.GetSize() - end) && (outFile.Swap(result), true);
}

}  // namespace vek::gfx
