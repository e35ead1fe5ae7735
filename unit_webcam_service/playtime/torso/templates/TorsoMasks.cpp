#include "unit_webcam_service/playtime/torso/templates/TorsoMasks.h"

#include "unit_webcam_service/io/PNGFile.h"

#include "vek/ByteBuffer.h"
#include "vek/PixelFormat.h"

namespace vek::gfx {

const Image& GetTorsoMaskImage(int inKind) {
  // Filled on first use from the processing thread only. Never destroyed: the images' allocator is a
  // static of its own that may end first at exit.
  static Image* const masks = new Image[kTorsoMaskKinds];
  static const Image* const none = new Image;
  if (inKind < 0 || inKind >= kTorsoMaskKinds) return *none;
  Image& mask = masks[inKind];
  if (!mask.IsValid()) {
    const int index = inKind == 0 ? 0 : inKind == 2 ? 2 : 1;
    const EmbeddedTorsoMask& stored = kEmbeddedTorsoMasks[index];
    // The decoder only reads the wrapped bytes.
    const ByteBuffer bytes(const_cast<uint8_t*>(stored.mData), unsigned(stored.mSize), false);
    Image decoded = DecodePNG(bytes, PixelFormat_UInt8);
    if (decoded.IsValid() && decoded.GetFormat() == PixelFormat_UInt8) mask = std::move(decoded);
  }
  return mask;
}

}  // namespace vek::gfx
