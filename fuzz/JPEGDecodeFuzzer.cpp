// Any bytes as a JPEG picture, decoded under each pixel-type request and speed, with the side
// information; whatever decodes must have a consistent size.
#include "unit_webcam_service/io/JPEGFile.h"

#include "vek/PixelFormat.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace {

struct Jump {
  jpeg_error_mgr mPub;
  std::jmp_buf mBuf;
};

void JumpBack(j_common_ptr inInfo) { std::longjmp(reinterpret_cast<Jump*>(inInfo->err)->mBuf, 1); }
void Quiet(j_common_ptr) {}

// The size the header claims (0 when it does not read), so huge pictures are left out: they are
// valid input but only cost time and memory here.
uint64_t ClaimedPixels(const vek::ByteBuffer* inBytes) {
  jpeg_decompress_struct cinfo;
  Jump error;
  cinfo.err = jpeg_std_error(&error.mPub);
  error.mPub.error_exit = JumpBack;
  error.mPub.output_message = Quiet;
  if (setjmp(error.mBuf)) {
    jpeg_destroy_decompress(&cinfo);
    return 0;
  }
  jpeg_create_decompress(&cinfo);
  vek::gfx::SetJPEGBufferSource(&cinfo, inBytes);
  jpeg_read_header(&cinfo, TRUE);
  const uint64_t pixels = uint64_t(cinfo.image_width) * cinfo.image_height;
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > 1 << 20) return 0;
  const vek::ByteBuffer bytes(inData, unsigned(inSize));
  if (ClaimedPixels(&bytes) > (1u << 20)) return 0;
  const int requests[] = {0, vek::gfx::PixelFormat_RGB, vek::gfx::PixelFormat_RGBA, vek::gfx::PixelFormat_UInt8,
                          vek::gfx::PixelFormat_YUV};
  const uint8_t choice = inSize > 0 ? inData[inSize - 1] : 0;
  const vek::gfx::ImageLoadOptions options{requests[choice % 5], (choice & 0x80) ? 100 : 0, false};
  vek::gfx::ImageFileInfo info;
  const vek::gfx::Image image = vek::gfx::DecodeJPEG(bytes, options, &info);
  if (image.IsValid()) {
    if (image.GetStride() != int32_t(image.GetWidth()) * image.GetBytesPerPixel()) __builtin_trap();
    volatile uint8_t last = image.GetRow(int(image.GetHeight()) - 1)[image.GetStride() - 1];
    (void)last;
  }
  return 0;
}
