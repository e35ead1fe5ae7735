#include "unit_webcam_service/io/TIFFIO.h"

#include "unit_webcam_service/io/ImageSizeLimit.h"

#include "vek/Diagnostics.h"
#include "vek/PixelFormat.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vek::gfx {

namespace {

// The client stream: a position in a buffer, and the furthest byte written.
struct ClientState {
  ByteBuffer* mBuffer;
  uint64_t mPosition;
  uint64_t mEnd;
};

tmsize_t ReadFromBuffer(thandle_t inHandle, void* outData, tmsize_t inCount) {
  auto* state = static_cast<ClientState*>(inHandle);
  const uint64_t size = state->mBuffer->GetSize();
  if (inCount <= 0 || state->mPosition >= size) return 0;
  const uint64_t count = std::min<uint64_t>(uint64_t(inCount), size - state->mPosition);
  std::memcpy(outData, state->mBuffer->GetData() + state->mPosition, size_t(count));
  state->mPosition += count;
  return tmsize_t(count);
}

tmsize_t RefuseWrite(thandle_t, void*, tmsize_t) { return 0; }

tmsize_t WriteToBuffer(thandle_t inHandle, void* inData, tmsize_t inCount) {
  auto* state = static_cast<ClientState*>(inHandle);
  if (inCount <= 0) return 0;
  const uint64_t end = state->mPosition + uint64_t(inCount);
  if (end > UINT32_MAX) return 0;
  if (end > state->mBuffer->GetSize()) {
    state->mBuffer->Resize(uint32_t(end));
    if (state->mBuffer->GetSize() != end) return 0;
  }
  std::memcpy(state->mBuffer->GetData() + state->mPosition, inData, size_t(inCount));
  state->mPosition = end;
  state->mEnd = std::max(state->mEnd, end);
  return inCount;
}

toff_t SeekInBuffer(thandle_t inHandle, toff_t inOffset, int inWhence) {
  auto* state = static_cast<ClientState*>(inHandle);
  const int64_t offset = int64_t(inOffset);
  int64_t position = 0;
  switch (inWhence) {
    case SEEK_SET: position = offset; break;
    case SEEK_CUR: position = int64_t(state->mPosition) + offset; break;
    case SEEK_END: position = int64_t(state->mBuffer->GetSize()) - offset; break;
    default: return toff_t(-1);
  }
  if (position < 0 || position > int64_t(UINT32_MAX)) return toff_t(-1);
  state->mPosition = uint64_t(position);
  return toff_t(position);
}

int CloseBuffer(thandle_t) { return 1; }
toff_t BufferSize(thandle_t inHandle) { return static_cast<ClientState*>(inHandle)->mBuffer->GetSize(); }
int MapNothing(thandle_t, void**, toff_t*) { return 0; }
void UnmapNothing(thandle_t, void*, toff_t) {}

int ToDebugOutput(TIFF*, void*, const char* inModule, const char* inFormat, va_list inArgs) {
  char text[1024];
  std::vsnprintf(text, sizeof text, inFormat, inArgs);
  DebugPrint("libtiff: %s: %s\n", inModule ? inModule : "", text);
  return 1;  // handled: nothing reaches the library's own handlers
}

TIFF* Open(ClientState& ioState, bool inWriting) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, ToDebugOutput, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, ToDebugOutput, nullptr);
  TIFF* tif = TIFFClientOpenExt("buffer", inWriting ? "w" : "r", &ioState, ReadFromBuffer,
                                inWriting ? WriteToBuffer : RefuseWrite, SeekInBuffer, CloseBuffer, BufferSize,
                                MapNothing, UnmapNothing, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

// The pixel type each type is written as; 0 for types without a TIFF mapping.
struct WriteMapping {
  int mSource;
  int mWritten;
};
constexpr WriteMapping kWriteTable[] = {
    {PixelFormat_RGBA, PixelFormat_RGBA},         {PixelFormat_RGB, PixelFormat_RGB},
    {PixelFormat_UInt8, PixelFormat_UInt8},       {PixelFormat_UInt16, PixelFormat_UInt16},
    {PixelFormat_Alpha8, PixelFormat_Alpha8},     {PixelFormat_Int32, PixelFormat_Int32},
    {PixelFormat_RGBA16, PixelFormat_RGBA16},     {PixelFormat_RGB16, PixelFormat_RGB16},
    {PixelFormat_Float32, PixelFormat_Float32},   {PixelFormat_RGBA32f, PixelFormat_RGBA32f},
    {PixelFormat_RGB32f, PixelFormat_RGB32f},     {PixelFormat_RGBA5551, PixelFormat_RGBA},
    {PixelFormat_RGBA4444, PixelFormat_RGBA},     {PixelFormat_BGRA, PixelFormat_RGBA},
    {PixelFormat_RGB565, PixelFormat_RGB},        {PixelFormat_BGR, PixelFormat_RGB},
    {PixelFormat_YUY2, PixelFormat_RGB},          {PixelFormat_YVYU, PixelFormat_RGB},
    {PixelFormat_UYVY, PixelFormat_RGB},          {PixelFormat_YV12, PixelFormat_RGB},
    {PixelFormat_YUV, PixelFormat_RGB},           {PixelFormat_I420, PixelFormat_RGB},
    {PixelFormat_BGRA16, PixelFormat_RGBA16},     {PixelFormat_BGR16, PixelFormat_RGB16},
    {PixelFormat_BGRA32f, PixelFormat_RGBA32f},   {PixelFormat_RGBA64f, PixelFormat_RGBA32f},
    {PixelFormat_BGRA64f, PixelFormat_RGBA32f},   {PixelFormat_BGR32f, PixelFormat_RGB32f},
    {PixelFormat_RGB64f, PixelFormat_RGB32f},     {PixelFormat_BGR64f, PixelFormat_RGB32f},
    {PixelFormat_Double64, PixelFormat_Float32},
};

int WrittenType(int inType) {
  for (const WriteMapping& mapping : kWriteTable)
    if (mapping.mSource == inType) return mapping.mWritten;
  return 0;
}

// The pixel type the scanline path reads into, by photometric interpretation, bits and samples.
int DirectType(uint16_t inPhotometric, uint16_t inBits, uint16_t inSamples) {
  const int column = inBits == 8 ? 0 : inBits == 16 ? 1 : 2;
  static constexpr int kRGBA[] = {PixelFormat_RGBA, PixelFormat_RGBA16, PixelFormat_RGBA32f};
  static constexpr int kRGB[] = {PixelFormat_RGB, PixelFormat_RGB16, PixelFormat_RGB32f};
  static constexpr int kGrey[] = {PixelFormat_UInt8, PixelFormat_UInt16, PixelFormat_Float32};
  if (inPhotometric == PHOTOMETRIC_RGB) return inSamples == 4 ? kRGBA[column] : kRGB[column];
  return kGrey[column];
}

// A whole TIFF header whose first directory lies past the end: the file was cut short (writers put
// the directory after the pixel data). Classic headers hold a 32-bit offset at 4, BigTIFF ones a
// 64-bit offset at 8.
bool IsCutBeforeDirectory(const ByteBuffer& inBytes) {
  const uint8_t* bytes = inBytes.GetData();
  const uint64_t size = inBytes.GetSize();
  if (size < 8 || !((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'))) return false;
  const bool little = bytes[0] == 'I';
  const auto number = [&](uint64_t inAt, int inBytes) {
    uint64_t value = 0;
    for (int i = 0; i < inBytes; ++i)
      value |= uint64_t(bytes[inAt + uint64_t(little ? i : inBytes - 1 - i)]) << (8 * i);
    return value;
  };
  const uint64_t version = number(2, 2);
  if (version == 42) return number(4, 4) >= size;
  return version == 43 && size >= 16 && number(8, 8) >= size;
}

}  // namespace

Image ReadTIFFImage(TIFF* inTIFF) {
  if (inTIFF == nullptr) return Image();
  uint16_t samples = 1, planar = PLANARCONFIG_CONTIG, bits = 1, extraCount = 0, photometric = 0;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT, compression = COMPRESSION_NONE;
  uint16_t* extra = nullptr;
  uint32_t width = 0, height = 0;
  TIFFGetFieldDefaulted(inTIFF, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(inTIFF, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(inTIFF, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
  TIFFGetFieldDefaulted(inTIFF, TIFFTAG_BITSPERSAMPLE, &bits);
  if (!TIFFGetField(inTIFF, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(inTIFF, TIFFTAG_IMAGELENGTH, &height))
    return Image();
  const bool hasOrientation = TIFFGetField(inTIFF, TIFFTAG_ORIENTATION, &orientation) != 0;
  bool hasPhotometric = TIFFGetField(inTIFF, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
  if (!hasPhotometric && samples - extraCount == 3) {
    photometric = PHOTOMETRIC_RGB;
    hasPhotometric = true;
  }
  TIFFGetFieldDefaulted(inTIFF, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(inTIFF, TIFFTAG_COMPRESSION, &compression);

  // Uncompressed strips must all be in the file.
  uint64_t least = 0;
  if (compression == COMPRESSION_NONE && !TIFFIsTiled(inTIFF)) {
    least = SaturatingProduct(TIFFScanlineSize64(inTIFF), height);
    if (planar == PLANARCONFIG_SEPARATE) least = SaturatingProduct(least, samples);
  }
  const TIFFSizeProc sizeOf = TIFFGetSizeProc(inTIFF);
  const uint64_t fileSize = sizeOf != nullptr ? uint64_t(sizeOf(TIFFClientdata(inTIFF))) : kUnknownInputBytes;
  if (!IsPlausibleImageSize(width, height, least, fileSize)) return Image();

  const bool oneAssociatedAlpha = extraCount == 0 || (extraCount == 1 && extra != nullptr && extra[0] == EXTRASAMPLE_ASSOCALPHA);
  const bool knownPhotometric =
      hasPhotometric && (photometric == PHOTOMETRIC_RGB || (photometric == PHOTOMETRIC_MINISBLACK && extraCount == 0));
  const bool knownFormat = ((bits == 8 || bits == 16) && sampleFormat == SAMPLEFORMAT_UINT) ||
                           (bits == 32 && sampleFormat == SAMPLEFORMAT_IEEEFP);
  if (planar == PLANARCONFIG_CONTIG && oneAssociatedAlpha && knownPhotometric && knownFormat) {
    const int type = DirectType(photometric, bits, samples);
    Image image(width, height, type);
    // A scanline must fill exactly one row of the type (other sample counts go the RGBA way).
    if (image.IsValid() && image.GetWritablePixels() != nullptr &&
        TIFFScanlineSize64(inTIFF) == uint64_t(width) * uint64_t(image.GetBytesPerPixel())) {
      const bool flip = hasOrientation && orientation != ORIENTATION_TOPLEFT;
      bool read = true;
      for (uint32_t i = 0; read && i < height; ++i)
        read = !IsDecodeCancelled() && TIFFReadScanline(inTIFF, image.GetWritableRow(int(flip ? height - 1 - i : i)), i, 0) >= 0;
      if (read) return image;
      if (IsDecodeCancelled()) return Image();
    }
  }

  // Everything else through libtiff's RGBA interface, row 0 at the top. A strip or tile that cannot
  // be read stops it: a picture with a part of it blank is damaged, not shown.
  char why[1024];
  if (!TIFFRGBAImageOK(inTIFF, why)) {
    // Said as libtiff's own reading of it would have said it.
    DebugPrint("libtiff: %s: %s\n", TIFFFileName(inTIFF), why);
    return Image();
  }
  Image image(width, height, PixelFormat_RGBA);
  uint8_t* pixels = image.IsValid() ? image.GetWritablePixels() : nullptr;
  if (pixels == nullptr || image.GetStride() != int32_t(width * 4)) return Image();
  if (!TIFFReadRGBAImageOriented(inTIFF, width, height, reinterpret_cast<uint32_t*>(pixels), ORIENTATION_TOPLEFT, 1)) {
    NoteDamagedPicture();
    return Image();
  }
  return image;
}

bool WriteTIFFImage(TIFF* inTIFF, const Image& inImage) {
  if (inTIFF == nullptr || !inImage.IsValid()) return false;
  const int written = WrittenType(inImage.GetFormat());
  if (written == 0) return false;
  Image image = inImage;
  if (written != inImage.GetFormat()) {
    Image converted;
    if (!inImage.ConvertInto(converted, written, 1) || !converted.IsValid()) return false;
    image = converted;
  }
  const uint32_t width = image.GetWidth(), height = image.GetHeight();
  const int channels = GetPixelFormatChannelCount(written);
  TIFFSetField(inTIFF, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(inTIFF, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(inTIFF, TIFFTAG_PHOTOMETRIC, channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(inTIFF, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(inTIFF, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(inTIFF, TIFFTAG_BITSPERSAMPLE, GetPixelFormatBitsPerChannel(written));
  TIFFSetField(inTIFF, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
  TIFFSetField(inTIFF, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(inTIFF, TIFFTAG_SAMPLEFORMAT, PixelFormatIsFloat(written) ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);

  // libtiff may work on the row it is given, and the picture's pixels may be shared.
  const size_t rowBytes = size_t(width) * size_t(image.GetBytesPerPixel());
  std::vector<uint8_t> row(rowBytes);
  for (uint32_t i = 0; i < height; ++i) {
    std::memcpy(row.data(), image.GetRow(int(i)), rowBytes);
    if (TIFFWriteScanline(inTIFF, row.data(), i, 0) < 0) return false;
  }
  return true;
}

Image DecodeTIFF(const ByteBuffer& inBytes, int inPixelType) {
  ClientState state{const_cast<ByteBuffer*>(&inBytes), 0, 0};
  TIFF* tif = Open(state, false);
  if (tif == nullptr) {
    if (IsCutBeforeDirectory(inBytes)) NoteDamagedPicture();
    return Image();
  }
  Image image = ReadTIFFImage(tif);
  TIFFClose(tif);
  if (inPixelType == 0 || !image.IsValid() || image.GetFormat() == inPixelType) return image;
  Image converted;
  // A conversion the drawing library lacks is left to the caller.
  if (!image.ConvertInto(converted, inPixelType, 1) || !converted.IsValid()) return image;
  return converted;
}

bool EncodeTIFF(ByteBuffer& outBytes, const Image& inImage) {
  if (!inImage.IsValid() || WrittenType(inImage.GetFormat()) == 0) return false;
  outBytes.Clear();
  // Room for the whole file at once (PackBits adds at most one byte in 128, the directory little).
  const uint64_t rows = uint64_t(inImage.GetWidth()) * uint64_t(GetBytesPerPixel(WrittenType(inImage.GetFormat())));
  const uint64_t estimate = rows * inImage.GetHeight() * 129 / 128 + 4096;
  outBytes.Reserve(uint32_t(std::min<uint64_t>(estimate, uint64_t(1) << 28)));
  ClientState state{&outBytes, 0, 0};
  TIFF* tif = Open(state, true);
  if (tif == nullptr) return false;
  const bool written = WriteTIFFImage(tif, inImage) && TIFFFlush(tif) == 1;
  TIFFClose(tif);
  if (written) outBytes.Resize(uint32_t(state.mEnd));
  return written;
}

}  // namespace vek::gfx
