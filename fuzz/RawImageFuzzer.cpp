// Any bytes as a raw-format file read through a standard I/O stream over memory, with chunks
// inflated on a pool of two workers; what reads is written again and must read back the same.
#include "unit_webcam_service/io/RawImageFile.h"

#include "vek/WorkerPool.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vek::WorkerPool::InitialiseWithCount(1, 2);
  return 0;
}

namespace {

bool Read(const std::vector<uint8_t>& inBytes, vek::gfx::Image& outImage) {
  FILE* stream = fmemopen(const_cast<uint8_t*>(inBytes.empty() ? nullptr : inBytes.data()), inBytes.size(), "rb");
  if (stream == nullptr) return false;
  const bool read = vek::gfx::ReadRawImage(stream, outImage);
  std::fclose(stream);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > 1 << 16) return 0;
  const std::vector<uint8_t> bytes(inData, inData + inSize);
  vek::gfx::Image image;
  if (!Read(bytes, image) || !image.IsValid()) return 0;
  vek::ByteBuffer again;
  if (!vek::gfx::EncodeRawImage(again, image)) __builtin_trap();
  vek::gfx::Image back;
  if (!Read(std::vector<uint8_t>(again.GetData(), again.GetData() + again.GetSize()), back)) __builtin_trap();
  const uint32_t size = image.GetDescriptor().GetDataSize();
  if (back.GetDescriptor().GetDataSize() != size || std::memcmp(back.GetPixels(), image.GetPixels(), size) != 0)
    __builtin_trap();
  return 0;
}
