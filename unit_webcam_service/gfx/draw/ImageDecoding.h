// Decoding of encoded images ("JPEG", "PNG"). The codecs live in the image-file library, which the
// drawing library must not depend on; that library registers its decoder here, and until one is
// registered every decode fails.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

namespace vek::gfx {

// What the decoders are asked for: the pixel type (0: the decoder's own), quality 0..100, and
// whether the depth image of a stereo file is wanted.
struct ImageLoadOptions {
  int mPixelType = 0;
  int mQuality = 100;
  bool mDepthImage = false;
};

// Decodes inEncoded (an image of an encoded format) into outImage; false when it cannot.
using EncodedImageDecoder = bool (*)(const Image& inEncoded, Image& outImage, const ImageLoadOptions& inOptions);

// Installs the decoder (null removes it) and returns the one it replaces. Safe from any thread.
EncodedImageDecoder SetEncodedImageDecoder(EncodedImageDecoder inDecoder);

// The registered decoder's answer; false for an image that is not encoded or without a decoder.
bool DecodeEncodedImage(const Image& inEncoded, Image& outImage, const ImageLoadOptions& inOptions);

}  // namespace vek::gfx
