// JPEG reading and writing over libjpeg: buffer source and destination, the system's APP4 data
// chunks and the stereo descriptors of JPS (APP3) and "3Dpic" (APP5) headers.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/StereoLayout.h"

#include "vek/ByteBuffer.h"
#include "vek/Path.h"

#include <cstdint>

struct jpeg_decompress_struct;
struct jpeg_compress_struct;

namespace vek::gfx {

// The APP4 data chunk: "VEK", kind 'O', 16-bit little-endian payload length, payload.
constexpr uint32_t kJPEGChunkPayloadMax = 65520;
constexpr uint32_t kJPEGChunkHeaderSize = 6;

// The whole buffer is offered at once; a stream that ends early gets an end-of-image marker (and
// libjpeg's warning of a premature end), so a picture missing only its end marker still decodes; an
// empty buffer fails with libjpeg's empty-input error.
void SetJPEGBufferSource(jpeg_decompress_struct* ioInfo, const ByteBuffer* inBuffer);
// Output goes straight into the buffer in 4096-byte blocks; the buffer ends at the encoded length.
void SetJPEGBufferDestination(jpeg_compress_struct* ioInfo, ByteBuffer* outBuffer);

Image DecodeJPEG(const ByteBuffer& inBytes, const ImageLoadOptions& inOptions, ImageFileInfo* ioInfo);
// The encoded file replaces the buffer's content. Only RGB and UInt8 images are encoded.
bool EncodeJPEG(ByteBuffer& outBytes, const Image& inImage, const ImageSaveOptions* inOptions);

StereoLayout StereoLayoutFromJPEGMarkers(const jpeg_decompress_struct* inInfo);
StereoLayout ReadJPEGStereoLayout(const Path& inPath);

}  // namespace vek::gfx
