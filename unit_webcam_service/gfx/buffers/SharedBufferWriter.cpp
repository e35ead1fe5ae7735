#include "unit_webcam_service/gfx/buffers/SharedBufferWriter.h"

namespace vek::gfx {

SharedBufferWriter::SharedBufferWriter(SharedBuffers& ioPool, const ImageDescriptor& inDescriptor, int32_t inKey)
    : mPool(ioPool), mBuffer(ioPool.Acquire(inDescriptor, -1, inKey)) {}

SharedBufferWriter::~SharedBufferWriter() {
  if (!mBuffer) return;
  if (!mDrawn) mBuffer->Unpublish();
  mPool.Release(mBuffer);
}

bool SharedBufferWriter::GetImage(Image& outImage) { return mBuffer && mBuffer->GetImage(outImage); }

}  // namespace vek::gfx
