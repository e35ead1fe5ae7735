#include "unit_webcam_service/io/ImageSizeLimit.h"

#include "vek/IStream.h"

#include <sys/stat.h>

namespace vek::gfx {

uint64_t SaturatingProduct(uint64_t inA, uint64_t inB) {
  uint64_t product = 0;
  return __builtin_mul_overflow(inA, inB, &product) ? UINT64_MAX : product;
}

namespace {

thread_local uint64_t tRefusedWidth = 0;
thread_local uint64_t tRefusedHeight = 0;
thread_local bool tDamaged = false;
thread_local const std::atomic<bool>* tDecodeCancel = nullptr;

}  // namespace

bool IsPlausibleImageSize(uint64_t inWidth, uint64_t inHeight) {
  if (inWidth == 0 || inHeight == 0) return false;
  if (SaturatingProduct(inWidth, inHeight) <= kMaxDecodedPixels) return true;
  tRefusedWidth = inWidth;
  tRefusedHeight = inHeight;
  return false;
}

bool TakeRefusedImageSize(uint64_t& outWidth, uint64_t& outHeight) {
  outWidth = tRefusedWidth;
  outHeight = tRefusedHeight;
  tRefusedWidth = tRefusedHeight = 0;
  return outWidth != 0;
}

bool IsPlausibleImageSize(uint64_t inWidth, uint64_t inHeight, uint64_t inLeastInputBytes, uint64_t inInputBytes) {
  if (!IsPlausibleImageSize(inWidth, inHeight)) return false;
  if (inLeastInputBytes <= inInputBytes) return true;
  NoteDamagedPicture();
  return false;
}

void NoteDamagedPicture() { tDamaged = true; }

bool TakeDamagedPicture() {
  const bool damaged = tDamaged;
  tDamaged = false;
  return damaged;
}

ScopedDecodeCancel::ScopedDecodeCancel(const std::atomic<bool>& inCancel) : mOuter(tDecodeCancel) {
  tDecodeCancel = &inCancel;
}

ScopedDecodeCancel::~ScopedDecodeCancel() { tDecodeCancel = mOuter; }

bool IsDecodeCancelled() { return tDecodeCancel != nullptr && tDecodeCancel->load(std::memory_order_relaxed); }

bool GetBytesLeft(IStream& ioStream, uint64_t& outBytes) {
  outBytes = kUnknownInputBytes;
  const uint64_t position = ioStream.Tell64();
  if (!ioStream.Seek64(0, 2)) return false;
  const uint64_t end = ioStream.Tell64();
  if (!ioStream.Seek64(int64_t(position), 0) || ioStream.Tell64() != position) return false;
  outBytes = end > position ? end - position : 0;
  return true;
}

bool GetBytesLeft(FILE* inFile, uint64_t& outBytes) {
  outBytes = kUnknownInputBytes;
  if (inFile == nullptr) return false;
  const off_t position = ftello(inFile);
  if (position < 0) return false;
  // A regular file tells its size without moving the stream (and without dropping its buffer).
  struct stat status;
  const int descriptor = fileno(inFile);
  if (descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
    outBytes = status.st_size > position ? uint64_t(status.st_size - position) : 0;
    return true;
  }
  // Streams over memory have no descriptor but can seek.
  if (descriptor >= 0 || fseeko(inFile, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(inFile);
  if (fseeko(inFile, position, SEEK_SET) != 0) return false;
  if (end < 0) return false;
  outBytes = end > position ? uint64_t(end - position) : 0;
  return true;
}

}  // namespace vek::gfx
