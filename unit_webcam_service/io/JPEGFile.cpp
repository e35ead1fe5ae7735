#include "unit_webcam_service/io/JPEGFile.h"

#include "unit_webcam_service/io/ChunkBounds.h"
#include "unit_webcam_service/io/FormatSupport.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"
#include "unit_webcam_service/io/JPEGSetup.h"

#include "vek/PixelFormat.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg reports errors by longjmp. The encoder that calls setjmp and the jobs handed to the JPEG
// runner keep only plain values in their frames, and the callbacks they hand libjpeg hold none
// either, so a jump never passes a C++ object with a destructor. The images they fill live in the
// callers' frames.

namespace vek::gfx {

namespace {

// Source over a buffer.
struct BufferSource {
  jpeg_source_mgr mPub;
  const ByteBuffer* mBuffer;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void SourceNothing(j_decompress_ptr) {}

boolean SourceFill(j_decompress_ptr ioInfo) {
  auto* source = reinterpret_cast<BufferSource*>(ioInfo->src);
  if (source->mBuffer == nullptr || source->mBuffer->GetSize() == 0) ERREXIT(ioInfo, JERR_INPUT_EMPTY);
  // A stream that stops early ends here; whether what was decoded is whole is the decoder's rule.
  WARNMS(ioInfo, JWRN_JPEG_EOF);
  source->mPub.next_input_byte = kEndOfImage;
  source->mPub.bytes_in_buffer = 2;
  return TRUE;
}

void SourceSkip(j_decompress_ptr ioInfo, long inCount) {
  if (inCount <= 0) return;
  jpeg_source_mgr* source = ioInfo->src;
  const size_t count = size_t(inCount) > source->bytes_in_buffer ? source->bytes_in_buffer : size_t(inCount);
  source->next_input_byte += count;
  source->bytes_in_buffer -= count;
}

// Destination into a buffer, in blocks.
constexpr uint32_t kBlock = 4096;

struct BufferDestination {
  jpeg_destination_mgr mPub;
  ByteBuffer* mBuffer;
  uint32_t mBlockOffset;
};

bool Usable(const ByteBuffer* inBuffer) { return inBuffer != nullptr && inBuffer->IsOwner(); }

void DestinationInit(j_compress_ptr ioInfo) {
  auto* dest = reinterpret_cast<BufferDestination*>(ioInfo->dest);
  dest->mBlockOffset = 0;
  // libjpeg stores a byte before it looks at the free count, so "no space" must end the
  // compression as an error rather than as a zero count.
  if (!Usable(dest->mBuffer)) ERREXIT(ioInfo, JERR_BUFFER_SIZE);
  dest->mBuffer->Resize(kBlock);
  if (dest->mBuffer->GetSize() != kBlock) ERREXIT(ioInfo, JERR_BUFFER_SIZE);
  dest->mPub.next_output_byte = dest->mBuffer->GetData();
  dest->mPub.free_in_buffer = kBlock;
}

boolean DestinationEmpty(j_compress_ptr ioInfo) {
  auto* dest = reinterpret_cast<BufferDestination*>(ioInfo->dest);
  if (!Usable(dest->mBuffer) || dest->mBlockOffset > 0xFFFFFFFFu - 2 * kBlock) ERREXIT(ioInfo, JERR_BUFFER_SIZE);
  dest->mBlockOffset += kBlock;
  dest->mBuffer->Resize(dest->mBlockOffset + kBlock);
  if (dest->mBuffer->GetSize() != dest->mBlockOffset + kBlock) ERREXIT(ioInfo, JERR_BUFFER_SIZE);
  dest->mPub.next_output_byte = dest->mBuffer->GetData() + dest->mBlockOffset;
  dest->mPub.free_in_buffer = kBlock;
  return TRUE;
}

void DestinationTerm(j_compress_ptr ioInfo) {
  auto* dest = reinterpret_cast<BufferDestination*>(ioInfo->dest);
  if (Usable(dest->mBuffer)) {
    dest->mBuffer->Resize(uint32_t(dest->mBlockOffset + kBlock - dest->mPub.free_in_buffer));
    dest->mBuffer->Compact(0.75);
  }
  dest->mBlockOffset = 0;
}

bool IsInk(J_COLOR_SPACE inSpace) { return inSpace == JCS_CMYK || inSpace == JCS_YCCK; }

// Output colour space and pixel type for a request; false when refused. A CMYK or YCCK picture (as
// print and phone tools write them) is decoded as ink and made colour row by row.
bool ChooseOutput(int inRequest, J_COLOR_SPACE inFile, J_COLOR_SPACE& outSpace, int& outType) {
  int request = inRequest;
  if (request == 0)
    request = (inFile == JCS_YCbCr || inFile == JCS_RGB || IsInk(inFile)) ? PixelFormat_RGB : PixelFormat_UInt8;
  if (IsInk(inFile)) {
    if (request != PixelFormat_RGB && request != PixelFormat_RGBA) return false;
    outSpace = JCS_CMYK;
    outType = request;
    return true;
  }
  switch (request) {
    case PixelFormat_UInt8:
      if (inFile != JCS_GRAYSCALE && inFile != JCS_YCbCr) return false;
      outSpace = JCS_GRAYSCALE;
      break;
    case PixelFormat_RGB:
    case PixelFormat_RGBA:
      if (inFile != JCS_GRAYSCALE && inFile != JCS_RGB && inFile != JCS_YCbCr) return false;
      // libjpeg-turbo writes the opaque fourth byte itself; the pixels equal widening RGB rows.
      outSpace = request == PixelFormat_RGBA ? JCS_EXT_RGBA : JCS_RGB;
      break;
    case PixelFormat_YUV:
      if (inFile != JCS_YCbCr) return false;
      outSpace = JCS_YCbCr;
      break;
    default:
      return false;
  }
  outType = request;
  return true;
}

// The decoding itself; ioImage lives in the caller's frame.
bool DecodeJPEGInto(const ByteBuffer* inBytes, int inPixelType, int inSpeed, ImageFileInfo* ioInfo, Image* ioImage) {
  struct Job {
    int mPixelType;
    int mSpeed;
    ImageFileInfo* mInfo;
    Image* mImage;
  } job{inPixelType, inSpeed, ioInfo, ioImage};
  return RunJPEGDecompress(nullptr, inBytes, [](jpeg_decompress_struct& ioDecoder, void* ioJob) {
    const Job& job = *static_cast<const Job*>(ioJob);
    if (job.mInfo != nullptr) {
      jpeg_save_markers(&ioDecoder, JPEG_APP0 + 1, 0xFFFF);
      jpeg_save_markers(&ioDecoder, JPEG_APP0 + 4, 0xFFFF);
    }
    jpeg_read_header(&ioDecoder, TRUE);
    if (!IsPlausibleImageSize(ioDecoder.image_width, ioDecoder.image_height)) return false;
    if (job.mInfo != nullptr) ParseSavedMarkers(ioDecoder.marker_list, *job.mInfo);

    J_COLOR_SPACE space = JCS_UNKNOWN;
    int type = 0;
    if (!ChooseOutput(job.mPixelType, ioDecoder.jpeg_color_space, space, type)) return false;
    ioDecoder.out_color_space = space;
    if (job.mSpeed >= 50) ioDecoder.dct_method = JDCT_IFAST;
    if (job.mSpeed >= 90) ioDecoder.do_fancy_upsampling = FALSE;

    jpeg_start_decompress(&ioDecoder);
    *job.mImage = Image(ioDecoder.output_width, ioDecoder.output_height, type);
    if (!job.mImage->IsValid() || job.mImage->GetWritablePixels() == nullptr) return false;
    const JDIMENSION height = ioDecoder.output_height;
    if (space == JCS_CMYK) {
      const JDIMENSION width = ioDecoder.output_width;
      const int bytes = type == PixelFormat_RGBA ? 4 : 3;
      JSAMPARRAY ink = (*ioDecoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&ioDecoder), JPOOL_IMAGE,
                                                      width * 4, 1);
      const bool inverted = ioDecoder.saw_Adobe_marker;
      while (ioDecoder.output_scanline < height) {
        if (vek::gfx::IsDecodeCancelled()) {
          jpeg_abort_decompress(&ioDecoder);
          return false;
        }
        uint8_t* row = job.mImage->GetWritableRow(int(ioDecoder.output_scanline));
        if (jpeg_read_scanlines(&ioDecoder, ink, 1) != 1) break;
        InkRowToColour(ink[0], row, width, bytes, inverted);
      }
      const bool whole = IsJPEGPictureWhole(ioDecoder);
      jpeg_finish_decompress(&ioDecoder);
      return whole;
    }
    auto rows = static_cast<JSAMPARRAY>((*ioDecoder.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&ioDecoder),
                                                                      JPOOL_IMAGE, height * sizeof(JSAMPROW)));
    for (JDIMENSION y = 0; y < height; ++y) rows[y] = job.mImage->GetWritableRow(int(y));
    while (ioDecoder.output_scanline < height) {
      if (vek::gfx::IsDecodeCancelled()) {
        jpeg_abort_decompress(&ioDecoder);
        return false;
      }
      if (jpeg_read_scanlines(&ioDecoder, rows + ioDecoder.output_scanline, height - ioDecoder.output_scanline) == 0)
        break;
    }
    const bool whole = IsJPEGPictureWhole(ioDecoder);
    jpeg_finish_decompress(&ioDecoder);
    return whole;
  }, &job);
}

bool EncodeJPEGFrom(ByteBuffer* outBytes, const Image* inImage, int inQuality, const ByteBuffer* inExtra) {
  jpeg_compress_struct cinfo;
  JPEGErrorManager error;
  cinfo.err = InitJPEGErrorManager(error);
  if (setjmp(error.mJump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
  SetJPEGBufferDestination(&cinfo, outBytes);
  const bool grey = inImage->GetFormat() == PixelFormat_UInt8;
  cinfo.image_width = inImage->GetWidth();
  cinfo.image_height = inImage->GetHeight();
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, inQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);

  if (inExtra != nullptr) {
    const uint8_t* data = inExtra->GetData();
    uint32_t left = inExtra->GetSize();
    uint8_t header[kJPEGChunkHeaderSize] = {'V', 'E', 'K', 'O', 0, 0};
    while (left > 0) {
      const uint32_t count = left < kJPEGChunkPayloadMax ? left : kJPEGChunkPayloadMax;
      header[4] = uint8_t(count & 0xFF);
      header[5] = uint8_t(count >> 8);
      jpeg_write_m_header(&cinfo, JPEG_APP0 + 4, count + kJPEGChunkHeaderSize);
      for (uint8_t byte : header) jpeg_write_m_byte(&cinfo, byte);
      for (uint32_t i = 0; i < count; ++i) jpeg_write_m_byte(&cinfo, data[i]);
      data += count;
      left -= count;
    }
  }

  const JDIMENSION height = cinfo.image_height;
  auto rows = static_cast<JSAMPARRAY>(
      (*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, height * sizeof(JSAMPROW)));
  for (JDIMENSION y = 0; y < height; ++y) rows[y] = const_cast<JSAMPROW>(inImage->GetRow(int(y)));
  while (cinfo.next_scanline < height) {
    if (jpeg_write_scanlines(&cinfo, rows + cinfo.next_scanline, height - cinfo.next_scanline) == 0) {
      jpeg_destroy_compress(&cinfo);
      return false;
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

StereoLayout JPEGDefaultLayout() {
  StereoLayout layout = StereoLayout::Invalid();
  layout.mColumns = 2;
  layout.mRows = 1;
  layout.mSwapped = true;
  layout.mGuessed = true;
  return layout;
}

bool ReadStereoHeader(FILE* inFile, StereoLayout* outLayout) {
  return RunJPEGDecompress(inFile, nullptr, [](jpeg_decompress_struct& ioDecoder, void* ioLayout) {
    jpeg_save_markers(&ioDecoder, JPEG_APP0 + 3, 100);
    jpeg_save_markers(&ioDecoder, JPEG_APP0 + 5, 100);
    jpeg_read_header(&ioDecoder, TRUE);
    *static_cast<StereoLayout*>(ioLayout) = StereoLayoutFromJPEGMarkers(&ioDecoder);
    return true;
  }, outLayout);
}

}  // namespace

void SetJPEGBufferSource(jpeg_decompress_struct* ioInfo, const ByteBuffer* inBuffer) {
  if (ioInfo->src == nullptr) {
    ioInfo->src = static_cast<jpeg_source_mgr*>((*ioInfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(ioInfo), JPOOL_PERMANENT, sizeof(BufferSource)));
  }
  auto* source = reinterpret_cast<BufferSource*>(ioInfo->src);
  source->mBuffer = inBuffer;
  source->mPub.init_source = SourceNothing;
  source->mPub.fill_input_buffer = SourceFill;
  source->mPub.skip_input_data = SourceSkip;
  source->mPub.resync_to_restart = jpeg_resync_to_restart;
  source->mPub.term_source = SourceNothing;
  source->mPub.next_input_byte = inBuffer != nullptr ? inBuffer->GetData() : nullptr;
  source->mPub.bytes_in_buffer = inBuffer != nullptr ? inBuffer->GetSize() : 0;
}

void SetJPEGBufferDestination(jpeg_compress_struct* ioInfo, ByteBuffer* outBuffer) {
  if (ioInfo->dest == nullptr) {
    ioInfo->dest = static_cast<jpeg_destination_mgr*>((*ioInfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(ioInfo), JPOOL_PERMANENT, sizeof(BufferDestination)));
  }
  auto* dest = reinterpret_cast<BufferDestination*>(ioInfo->dest);
  dest->mBuffer = outBuffer;
  dest->mBlockOffset = 0;
  dest->mPub.init_destination = DestinationInit;
  dest->mPub.empty_output_buffer = DestinationEmpty;
  dest->mPub.term_destination = DestinationTerm;
  dest->mPub.next_output_byte = nullptr;
  dest->mPub.free_in_buffer = 0;
}

Image DecodeJPEG(const ByteBuffer& inBytes, const ImageLoadOptions& inOptions, ImageFileInfo* ioInfo) {
  // A segment claiming more than the data holds is refused before libjpeg reserves anything for it.
  if (!JPEGSegmentsFit(inBytes.GetData(), inBytes.GetSize())) return Image();
  Image image;
  if (!DecodeJPEGInto(&inBytes, inOptions.mPixelType, inOptions.mQuality, ioInfo, &image)) return Image();
  image.SetPixelAspect(1.0);
  return image;
}

bool EncodeJPEG(ByteBuffer& outBytes, const Image& inImage, const ImageSaveOptions* inOptions) {
  if (!inImage.IsValid() || inImage.GetPixels() == nullptr) return false;
  if (inImage.GetFormat() != PixelFormat_RGB && inImage.GetFormat() != PixelFormat_UInt8) return false;
  const int quality = inOptions != nullptr ? inOptions->quality : 95;
  const ByteBuffer* extra = inOptions != nullptr ? inOptions->extraData : nullptr;
  return EncodeJPEGFrom(&outBytes, &inImage, quality, extra);
}

StereoLayout StereoLayoutFromJPEGMarkers(const jpeg_decompress_struct* inInfo) {
  StereoLayout layout = JPEGDefaultLayout();
  if (inInfo == nullptr) return layout;
  const bool fullFormats = GetOEMFullFormatSupport();
  for (const jpeg_marker_struct* marker = inInfo->marker_list; marker != nullptr; marker = marker->next) {
    const uint8_t* data = marker->data;
    const unsigned length = marker->data_length;
    if (marker->marker == JPEG_APP0 + 5 && length >= 5 && std::memcmp(data, "3Dpic", 5) == 0) {
      if (fullFormats) {
        layout.mColumns = 2;
        layout.mRows = 1;
        layout.mSqueezed = true;
      } else {
        layout.mColumns = 1;
        layout.mSingleViewFallback = true;
      }
    } else if (marker->marker == JPEG_APP0 + 3 && length >= 14 && std::memcmp(data, "_JPSJPS_", 8) == 0) {
      const uint32_t d = uint32_t(data[10]) << 24 | uint32_t(data[11]) << 16 | uint32_t(data[12]) << 8 | data[13];
      const bool halfHeight = (d >> 16) & 1;
      const bool halfWidth = (d >> 17) & 1;
      const bool leftFirst = (d >> 18) & 1;
      switch ((d >> 8) & 0xFF) {
        case 1:
          layout.mRowInterleaved = true;
          layout.mRows = 2;
          layout.mColumns = 1;
          layout.mSqueezed = halfHeight;
          break;
        case 2:
          if (fullFormats) {
            layout.mColumns = 2;
            layout.mRows = 1;
            layout.mSqueezed = halfWidth;
          } else {
            layout.mColumns = 1;
            layout.mSingleViewFallback = true;
          }
          break;
        case 3:
          layout.mRows = 2;
          layout.mColumns = 1;
          layout.mSqueezed = halfHeight;
          break;
        case 4:
          layout.mAnaglyphMode = 0x101;
          break;
        default:
          break;
      }
      layout.mSwapped = !leftFirst;
    }
  }
  return layout;
}

StereoLayout ReadJPEGStereoLayout(const Path& inPath) {
  FILE* file = inPath.Open("rb");
  if (file == nullptr) return StereoLayout::Invalid();
  StereoLayout layout;
  const bool read = ReadStereoHeader(file, &layout);
  std::fclose(file);
  if (!read) return StereoLayout::Invalid();
  if (!GetOEMFullFormatSupport() && layout.mColumns == 2 && layout.mRows == 1) {
    layout.mColumns = 1;
    layout.mSingleViewFallback = true;
  }
  return layout;
}

}  // namespace vek::gfx
