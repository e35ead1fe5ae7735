// The one plausibility limit for decoded images. Every reader of image files asks it before it
// allocates a picture, so a header that claims a huge picture costs neither memory nor time: at
// most kMaxDecodedPixels pixels, and no more pixels than the input can hold at the format's densest
// coding (for pixels stored as they are, no more bytes than the file holds). Sizes are computed in
// 64 bits and saturate, so no product from a file can wrap around.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vek {
class IStream;
}

namespace vek::gfx {

// 8192 x 8192 pixels in all (67 megapixels): a phone's 50-megapixel photo still reads, while a
// header that claims a picture beyond it costs no memory. The service reads pictures that users name
// with root's process: one decode may not take gigabytes.
inline constexpr uint64_t kMaxPictureSide = 8192;
inline constexpr uint64_t kMaxDecodedPixels = kMaxPictureSide * kMaxPictureSide;

// The input's size when it cannot be known (a pipe): only the pixel count bounds the picture.
inline constexpr uint64_t kUnknownInputBytes = UINT64_MAX;

// a x b, or UINT64_MAX when that does not fit 64 bits.
uint64_t SaturatingProduct(uint64_t inA, uint64_t inB);
// ceil(a / b) for b > 0.
inline uint64_t DivideRoundingUp(uint64_t inA, uint64_t inB) { return inA / inB + (inA % inB != 0); }

// Both sides at least 1 and at most kMaxDecodedPixels pixels in all. A size refused for its pixel
// count is kept as this thread's last refused size.
bool IsPlausibleImageSize(uint64_t inWidth, uint64_t inHeight);

// The last size this thread refused for having too many pixels, taken (then cleared); false when
// none was refused since the last take. Readers answer only yes or no: their caller learns here
// why, to say so.
bool TakeRefusedImageSize(uint64_t& outWidth, uint64_t& outHeight);

// Why a picture of that size was refused, in the words every log line about it uses: "the picture
// is 16000x16000 pixels, larger than the 8192x8192 pixels in all a picture may have". Inline, so
// that the tools that explain status codes need none of the readers.
inline std::string DescribeRefusedImageSize(uint64_t inWidth, uint64_t inHeight) {
  const std::string side = std::to_string(kMaxPictureSide);
  return "the picture is " + std::to_string(inWidth) + "x" + std::to_string(inHeight) + " pixels, larger than the " +
         side + "x" + side + " pixels in all a picture may have";
}

// The same, and the fewest input bytes any valid coding of the picture needs (inLeastInputBytes,
// computed by the reader for its format; 0 for codes that can fill any number of pixels) are
// within the inInputBytes the input holds from where the pixel data starts. A plausible picture
// whose data is not all there is noted as damaged (see NoteDamagedPicture).
bool IsPlausibleImageSize(uint64_t inWidth, uint64_t inHeight, uint64_t inLeastInputBytes, uint64_t inInputBytes);

// One rule for every reader: a picture whose header reads whole but whose pixels cannot all be
// decoded from its data (cut short, or corrupt) is damaged, and refused, never shown with a part of
// it flat. The reader notes it here for this thread; the caller takes the note (then cleared) to say
// why the picture was refused. Warnings that leave every pixel decoded (a missing end marker, stray
// bytes between segments) are no damage.
void NoteDamagedPicture();
bool TakeDamagedPicture();

// While it lives, the decoders this thread runs stop early, failing, once inCancel turns true: a
// picture's source that is replaced or closed stops its decode rather than finish it for nobody.
class ScopedDecodeCancel {
public:
  explicit ScopedDecodeCancel(const std::atomic<bool>& inCancel);
  ~ScopedDecodeCancel();
  ScopedDecodeCancel(const ScopedDecodeCancel&) = delete;
  ScopedDecodeCancel& operator=(const ScopedDecodeCancel&) = delete;

private:
  const std::atomic<bool>* mOuter;
};

// Whether this thread's decode is to stop (see ScopedDecodeCancel); asked between rows.
bool IsDecodeCancelled();

// The bytes from the current position to the end; kUnknownInputBytes (and false) when they cannot
// be known. The position is unchanged.
bool GetBytesLeft(IStream& ioStream, uint64_t& outBytes);
bool GetBytesLeft(FILE* inFile, uint64_t& outBytes);

}  // namespace vek::gfx
