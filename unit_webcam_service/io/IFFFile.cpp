#include "unit_webcam_service/io/IFFFile.h"

#include "unit_webcam_service/io/IFFReader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace vek::gfx {

Image DecodeIFF(const ByteBuffer& inBytes, bool inDepthImage) {
  IFFReader reader(inBytes.GetData(), inBytes.GetSize());
  if (!reader.Read(inDepthImage)) return Image();
  return inDepthImage ? reader.GetDepthImage() : reader.GetColourImage();
}

const uint8_t* DecompressIFFPlane(const uint8_t* inData, const uint8_t* inEnd, uint8_t* outPlane, uint32_t inCount) {
  uint32_t filled = 0;
  while (filled < inCount && inData < inEnd) {
    const uint8_t control = *inData++;
    const uint32_t count = (control & 0x7F) + 1u;
    if (count > inCount - filled) return inData;  // the run would overflow the plane: it ends here
    if (control & 0x80) {
      if (inData >= inEnd) break;
      std::memset(outPlane + filled, *inData++, count);
    } else {
      const uint32_t available = uint32_t(std::min<ptrdiff_t>(inEnd - inData, count));
      std::memcpy(outPlane + filled, inData, available);
      inData += available;
      if (available < count) break;
    }
    filled += count;
  }
  return inData;
}

void DecompressIFFTile(const uint8_t* inData, uint32_t inSize, uint32_t inBytesPerPixel, uint32_t inPixels,
                       uint8_t* outPixels) {
  const uint8_t* position = inData;
  const uint8_t* end = inData + inSize;
  std::vector<uint8_t> plane(inPixels);
  for (uint32_t k = 0; k < inBytesPerPixel; ++k) {
    std::fill(plane.begin(), plane.end(), 0);
    position = DecompressIFFPlane(position, end, plane.data(), inPixels);
    for (uint32_t j = 0; j < inPixels; ++j) outPixels[size_t(j) * inBytesPerPixel + k] = plane[j];
  }
}

}  // namespace vek::gfx
