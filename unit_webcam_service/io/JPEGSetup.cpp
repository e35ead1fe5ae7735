// The Windows types come before libjpeg, whose TRUE and FALSE are macros.
#include "unit_webcam_service/io/JPEGFile.h"

#include "unit_webcam_service/io/JPEGSetup.h"

namespace vek::gfx {

namespace {

void JumpOnError(j_common_ptr ioInfo) {
  std::longjmp(reinterpret_cast<JPEGErrorManager*>(ioInfo->err)->mJump, 1);
}

void DropMessage(j_common_ptr) {}

}  // namespace

jpeg_error_mgr* InitJPEGErrorManager(JPEGErrorManager& ioManager) {
  jpeg_std_error(&ioManager.mPub);
  ioManager.mPub.error_exit = JumpOnError;
  ioManager.mPub.output_message = DropMessage;
  return &ioManager.mPub;
}

void CreateJPEGDecompress(jpeg_decompress_struct* ioInfo, FILE* inFile, const ByteBuffer* inBytes) {
  jpeg_CreateDecompress(ioInfo, JPEG_LIB_VERSION, sizeof(*ioInfo));
  if (inFile != nullptr) jpeg_stdio_src(ioInfo, inFile);
  else SetJPEGBufferSource(ioInfo, inBytes);
}

}  // namespace vek::gfx
