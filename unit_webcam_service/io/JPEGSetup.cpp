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

// Only the objects made before setjmp live in this frame; libjpeg's state is reached through them.
bool RunJPEGDecompress(FILE* inFile, const ByteBuffer* inBytes, JPEGDecompressJob inJob, void* ioContext) {
  jpeg_decompress_struct info;
  JPEGErrorManager error;
  info.err = InitJPEGErrorManager(error);
  if (setjmp(error.mJump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  CreateJPEGDecompress(&info, inFile, inBytes);
  const bool done = inJob(info, ioContext);
  jpeg_destroy_decompress(&info);
  return done;
}

bool RunJPEGTranscode(FILE* inFile, const ByteBuffer* inBytes, JPEGTranscodeJob inJob, void* ioContext) {
  jpeg_decompress_struct source;
  jpeg_compress_struct target;
  JPEGErrorManager error;
  // Destroying an object libjpeg never made does nothing while its memory manager is null.
  source.mem = nullptr;
  target.mem = nullptr;
  source.err = InitJPEGErrorManager(error);
  target.err = &error.mPub;
  if (setjmp(error.mJump)) {
    jpeg_destroy_compress(&target);
    jpeg_destroy_decompress(&source);
    return false;
  }
  CreateJPEGDecompress(&source, inFile, inBytes);
  const bool done = inJob(source, target, ioContext);
  jpeg_destroy_compress(&target);
  jpeg_destroy_decompress(&source);
  return done;
}

}  // namespace vek::gfx
