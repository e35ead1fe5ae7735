// Any bytes as a TIFF file, decoded under a pixel-type request; what decodes is written again and
// must read back at its own type.
#include "unit_webcam_service/io/TIFFIO.h"

#include "vek/PixelFormat.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Memory {
  const uint8_t* mData;
  uint64_t mSize;
  uint64_t mPosition;
};

tmsize_t Read(thandle_t inHandle, void* outData, tmsize_t inCount) {
  auto* memory = static_cast<Memory*>(inHandle);
  if (inCount <= 0 || memory->mPosition >= memory->mSize) return 0;
  const uint64_t count = std::min<uint64_t>(uint64_t(inCount), memory->mSize - memory->mPosition);
  std::memcpy(outData, memory->mData + memory->mPosition, size_t(count));
  memory->mPosition += count;
  return tmsize_t(count);
}
tmsize_t Write(thandle_t, void*, tmsize_t) { return 0; }
toff_t Seek(thandle_t inHandle, toff_t inOffset, int inWhence) {
  auto* memory = static_cast<Memory*>(inHandle);
  const int64_t base = inWhence == SEEK_CUR ? int64_t(memory->mPosition) : inWhence == SEEK_END ? int64_t(memory->mSize) : 0;
  const int64_t position = base + int64_t(inOffset);
  if (position < 0) return toff_t(-1);
  memory->mPosition = uint64_t(position);
  return toff_t(position);
}
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t inHandle) { return static_cast<Memory*>(inHandle)->mSize; }
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}
int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The size the first directory claims (0 when it does not open), so huge pictures are left out:
// they are valid input but only cost time and memory here.
uint64_t ClaimedPixels(const uint8_t* inData, size_t inSize) {
  Memory memory{inData, inSize, 0};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
  TIFF* tif = TIFFClientOpenExt("fuzz", "r", &memory, Read, Write, Seek, Close, Size, Map, Unmap, options);
  TIFFOpenOptionsFree(options);
  if (tif == nullptr) return 0;
  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFClose(tif);
  return uint64_t(width) * height;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("VEK_DEBUG_OUTPUT", "/dev/null", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > 1 << 20 || ClaimedPixels(inData, inSize) > (1u << 22)) return 0;
  const int requests[] = {0, vek::gfx::PixelFormat_RGBA, vek::gfx::PixelFormat_UInt8, vek::gfx::PixelFormat_BGR};
  const uint8_t choice = inSize > 0 ? inData[inSize - 1] : 0;
  const vek::ByteBuffer bytes(inData, unsigned(inSize));
  const vek::gfx::Image image = vek::gfx::DecodeTIFF(bytes, requests[choice % 4]);
  if (!image.IsValid()) return 0;
  vek::ByteBuffer again;
  if (!vek::gfx::EncodeTIFF(again, image)) return 0;  // types without a TIFF mapping
  const vek::gfx::Image back = vek::gfx::DecodeTIFF(again, 0);
  if (!back.IsValid() || back.GetWidth() != image.GetWidth() || back.GetHeight() != image.GetHeight()) __builtin_trap();
  return 0;
}
