// Writes one picture into a pool: claims a buffer on construction and gives it back when it goes
// out of scope. A buffer the writer was not told it drew into goes back unpublished, so a failed
// or abandoned drawing never becomes a frame.
#pragma once

#include <cstdint>

#include "unit_webcam_service/gfx/buffers/SharedBuffers.h"

namespace vek::gfx {

class SharedBufferWriter {
public:
  SharedBufferWriter(SharedBuffers& ioPool, const ImageDescriptor& inDescriptor, int32_t inKey);
  ~SharedBufferWriter();
  SharedBufferWriter(const SharedBufferWriter&) = delete;
  SharedBufferWriter& operator=(const SharedBufferWriter&) = delete;

  // Whether the pool gave a buffer.
  bool IsValid() const { return mBuffer != nullptr; }
  // The buffer's picture to draw into; false when there is no buffer or it has no picture.
  bool GetImage(Image& outImage);
  // Marks the picture drawn (or not): only a drawn picture is published on release.
  void SetDrawn(bool inDrawn) { mDrawn = inDrawn; }

private:
  SharedBuffers& mPool;
  SharedBuffer* mBuffer;
  bool mDrawn = false;
};

}  // namespace vek::gfx
