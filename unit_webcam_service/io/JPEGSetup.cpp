// The Windows types come before libjpeg, whose TRUE and FALSE are macros.
#include "unit_webcam_service/io/JPEGFile.h"

#include "unit_webcam_service/io/JPEGSetup.h"

#include "unit_webcam_service/io/ImageSizeLimit.h"

#include <jerror.h>

namespace vek::gfx {

namespace {

void JumpOnError(j_common_ptr ioInfo) {
  std::longjmp(reinterpret_cast<JPEGErrorManager*>(ioInfo->err)->mJump, 1);
}

void DropMessage(j_common_ptr) {}

// Trace messages (levels 0 and up) are dropped; warnings (-1) are counted and sorted.
void NoteMessage(j_common_ptr ioInfo, int inLevel) {
  if (inLevel >= 0) return;
  auto* manager = reinterpret_cast<JPEGErrorManager*>(ioInfo->err);
  ++manager->mPub.num_warnings;
  switch (manager->mPub.msg_code) {
    case JWRN_HIT_MARKER:     // a scan's data ended before its last block: zeros stand in
    case JWRN_HUFF_BAD_CODE:  // corrupt data: the rest of the segment is zeros
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:  // data skipped up to the next restart marker
      manager->mDataLost = true;
      break;
    case JWRN_JPEG_EOF: manager->mEndedEarly = true; break;
    default: break;
  }
}

}  // namespace

jpeg_error_mgr* InitJPEGErrorManager(JPEGErrorManager& ioManager) {
  jpeg_std_error(&ioManager.mPub);
  ioManager.mPub.error_exit = JumpOnError;
  ioManager.mPub.output_message = DropMessage;
  ioManager.mPub.emit_message = NoteMessage;
  ioManager.mDataLost = false;
  ioManager.mEndedEarly = false;
  return &ioManager.mPub;
}

bool IsJPEGPictureWhole(const jpeg_decompress_struct& inInfo) {
  const auto* manager = reinterpret_cast<const JPEGErrorManager*>(inInfo.err);
  bool whole = inInfo.output_scanline >= inInfo.output_height && !manager->mDataLost;
  // A progressive picture cut between two scans gives every row, only coarser: its coefficients are
  // then not all refined to their last bit (coef_bits 0; -1 where none came).
  if (whole && manager->mEndedEarly && inInfo.progressive_mode && inInfo.coef_bits != nullptr) {
    for (int c = 0; whole && c < inInfo.num_components; ++c)
      for (int k = 0; whole && k < DCTSIZE2; ++k) whole = inInfo.coef_bits[c][k] == 0;
  }
  if (!whole) NoteDamagedPicture();
  return whole;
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
