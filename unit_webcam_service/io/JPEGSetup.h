// What every libjpeg call of the codec library begins with: an error manager that turns libjpeg's
// errors into a longjmp and keeps its warnings quiet, and the decompressor made over a file or
// memory bytes. libjpeg defines TRUE and FALSE as macros, so this comes after the headers that
// declare the Windows types.
#pragma once

#include "vek/ByteBuffer.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace vek::gfx {

// Errors jump to mJump, which the caller sets before any libjpeg call; warnings are counted, never
// shown or logged, and those that tell of lost picture data are kept apart.
struct JPEGErrorManager {
  jpeg_error_mgr mPub;
  std::jmp_buf mJump;
  // A scan's data ran out or was corrupt (the decoder filled what it could not read).
  bool mDataLost;
  // The input ended before its end marker: harmless when every scan was there.
  bool mEndedEarly;
};

jpeg_error_mgr* InitJPEGErrorManager(JPEGErrorManager& ioManager);

// Whether the picture decoded so far is whole, by the one rule for damaged pictures (see
// NoteDamagedPicture): every row was read out, no scan lost data, and a progressive picture whose
// input ended early had every coefficient refined to its last bit. A picture that is not whole is
// noted as damaged. Asked after the last row, before jpeg_finish_decompress (which frees what a
// progressive picture's check reads).
bool IsJPEGPictureWhole(const jpeg_decompress_struct& inInfo);

// After the caller's setjmp: the decompressor made, reading the file when one is given, else the
// bytes (see SetJPEGBufferSource).
void CreateJPEGDecompress(jpeg_decompress_struct* ioInfo, FILE* inFile, const ByteBuffer* inBytes);

// Work on a decompressor made over the file or the bytes. An error of libjpeg jumps out of it, so
// its frame holds nothing with a destructor; the runner destroys what it was given.
using JPEGDecompressJob = bool (*)(jpeg_decompress_struct& ioInfo, void* ioContext);
// The job with libjpeg's errors caught: false when libjpeg raised one or the job returned false.
bool RunJPEGDecompress(FILE* inFile, const ByteBuffer* inBytes, JPEGDecompressJob inJob, void* ioContext);

// The same for a job that copies a picture: a decompressor over the file or the bytes, and a
// compressor that shares its error manager, made by the job when it needs one.
using JPEGTranscodeJob = bool (*)(jpeg_decompress_struct& ioSource, jpeg_compress_struct& ioTarget, void* ioContext);
bool RunJPEGTranscode(FILE* inFile, const ByteBuffer* inBytes, JPEGTranscodeJob inJob, void* ioContext);

// A colour channel of a CMYK or YCCK picture decoded as ink (out_color_space JCS_CMYK): with an
// Adobe marker the values are stored inverted (255 is no ink), so the colour is value x key;
// otherwise (255 - value) x (255 - key).
inline uint8_t InkToColour(uint32_t inInk, uint32_t inKey, bool inInverted) {
  const uint32_t product = inInverted ? inInk * inKey : (255 - inInk) * (255 - inKey);
  return uint8_t((product + 127) / 255);
}

// A row of inWidth ink pixels (4 bytes each) as colour: RGB (inBytes 3) or RGBA with opaque alpha
// (inBytes 4).
inline void InkRowToColour(const uint8_t* inInk, uint8_t* outRow, uint32_t inWidth, int inBytes, bool inInverted) {
  for (uint32_t x = 0; x < inWidth; ++x) {
    const uint8_t* ink = inInk + 4 * x;
    uint8_t* out = outRow + size_t(inBytes) * x;
    for (int c = 0; c < 3; ++c) out[c] = InkToColour(ink[c], ink[3], inInverted);
    if (inBytes == 4) out[3] = 255;
  }
}

}  // namespace vek::gfx
