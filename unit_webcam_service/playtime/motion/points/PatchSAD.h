// Square colour patches cut from a 3-byte-per-pixel image, and their sum of absolute differences.
// Patches are compared 16 bytes at a time, so every patch buffer is padded with zero bytes up to a
// whole number of 16-byte blocks; the padding of both buffers must stay zero for the vector and
// the plain sums to agree.
#pragma once

#include <cstdint>

namespace vek::gfx {

class Image;

// The pixels of a 3-byte-per-pixel image, read only.
struct PatchImageView {
  const uint8_t* mPixels = nullptr;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mStride = 0;
};

// The view of an image, or an empty view (no pixels) when its pixels are not 3 bytes.
PatchImageView MakePatchImageView(const Image& inImage);

// Moves ioX into [r, width - r - 1] and ioY into [r, height - r - 1] (the caller's pair changes),
// then copies the (2r + 1) rows of 3 (2r + 1) bytes around it one after another into outPatch.
// The image must be at least 2r + 1 pixels each way.
void SnipPatch(const PatchImageView& inImage, int& ioX, int& ioY, uint8_t* outPatch, int inRadius);

// The sum of |a[i] - b[i]| over the byte count; with vector instructions over inBlocks 16-byte
// blocks instead, which gives the same sum when the bytes past the count are zero in both.
int PatchSAD(const uint8_t* inA, const uint8_t* inB, int inBytes, int inBlocks);
// The plain loop and the vector form of PatchSAD (the vector form is the plain one where the
// processor has no 16-byte vectors).
int PatchSADScalar(const uint8_t* inA, const uint8_t* inB, int inBytes);
int PatchSADVector(const uint8_t* inA, const uint8_t* inB, int inBlocks);

}  // namespace vek::gfx
