#include "unit_webcam_service/io/JPEGCodec.h"

#include "unit_webcam_service/io/ChunkBounds.h"
#include "unit_webcam_service/io/FormatSupport.h"
#include "unit_webcam_service/io/ImageCodecTables.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"
#include "unit_webcam_service/io/JPEGFile.h"
#include "unit_webcam_service/io/JPEGSetup.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg reports errors by longjmp. The encoder that calls setjmp and the jobs it hands the JPEG
// runners keep only plain values in their frames, and the routines they hand libjpeg (the
// photo-data marker processor) hold no object with a destructor when they raise an error, so a
// jump never passes one. Paths, images and buffers live in the callers' frames.

namespace vek::image {

namespace {

constexpr int kPhotoDataMarker = JPEG_APP0 + 13;
constexpr int kJPSMarker = JPEG_APP0 + 3;
constexpr int k3DpicMarker = JPEG_APP0 + 5;
constexpr uint8_t kPhotoDataMagic[16] = {'L', 'u', 'm', 'o', 'r', 'a', 'P', 'h', 'o', 't', 'o', 'D', 'a', 't', 'a', 0};
constexpr uint32_t kPhotoDataHeaderSize = 20;
constexpr size_t kSavedStereoBytes = 100;

uint32_t BigEndian32(const uint8_t* inBytes) {
  return uint32_t(inBytes[0]) << 24 | uint32_t(inBytes[1]) << 16 | uint32_t(inBytes[2]) << 8 | inBytes[3];
}

void PutBigEndian32(uint8_t* outBytes, uint32_t inValue) {
  for (int i = 0; i < 4; ++i) outBytes[i] = uint8_t(inValue >> (24 - 8 * i));
}

// Where a decompression reads from: a file or memory bytes.
struct Input {
  FILE* mFile;
  const ByteBuffer* mBytes;
};

// The photo-data marker processor reads its marker through the source manager, refilling it as
// libjpeg's own marker readers do; neither source this codec uses ever suspends.
void TakeBytes(j_decompress_ptr ioInfo, uint8_t* outData, uint32_t inCount) {
  jpeg_source_mgr* source = ioInfo->src;
  while (inCount > 0) {
    if (source->bytes_in_buffer == 0 && !(*source->fill_input_buffer)(ioInfo)) ERREXIT(ioInfo, JERR_CANT_SUSPEND);
    const uint32_t part = uint32_t(std::min<size_t>(inCount, source->bytes_in_buffer));
    if (outData != nullptr) {
      std::memcpy(outData, source->next_input_byte, part);
      outData += part;
    }
    source->next_input_byte += part;
    source->bytes_in_buffer -= part;
    inCount -= part;
  }
}

// Buffer changes that may throw are kept apart, so the processor raises its errors with nothing
// of C++ alive in its frame. The photo data is appended to what the buffer holds.
bool ReserveTarget(ByteBuffer* ioTarget, uint32_t inMore) {
  try {
    const uint64_t wanted = uint64_t(ioTarget->GetSize()) + inMore;
    if (wanted > ioTarget->GetCapacity()) ioTarget->Reserve(uint32_t(std::min<uint64_t>(wanted, UINT32_MAX)));
    return ioTarget->IsOwner();
  } catch (...) {
    return false;
  }
}

uint8_t* GrowTarget(ByteBuffer* ioTarget, uint32_t inCount) {
  try {
    const uint32_t size = ioTarget->GetSize();
    if (inCount > UINT32_MAX - size) return nullptr;
    ioTarget->Resize(size + inCount);
    return ioTarget->GetSize() == size + inCount ? ioTarget->GetData() + size : nullptr;
  } catch (...) {
    return nullptr;
  }
}

void ReleaseSpare(ByteBuffer* ioTarget) {
  try {
    ioTarget->Compact(1.0);
  } catch (...) {
    // Keeping the spare capacity is harmless.
  }
}

// The APP13 routine: a photo-data header announces K chunks, and the data of the K APP13 markers
// that follow it, whatever they hold, is the photo data. Other APP13 markers are read and ignored.
boolean ReadPhotoDataChunk(j_decompress_ptr ioInfo) {
  auto* reading = static_cast<JPEGPhotoDataReading*>(ioInfo->client_data);
  uint8_t lengthBytes[2];
  TakeBytes(ioInfo, lengthBytes, 2);
  const uint32_t length = uint32_t(lengthBytes[0]) << 8 | lengthBytes[1];
  const uint32_t count = length >= 2 ? length - 2 : 0;

  if (reading->mExpected == 0) {
    // A header needs its count too, so shorter markers are never one.
    if (count < kPhotoDataHeaderSize) {
      TakeBytes(ioInfo, nullptr, count);
      return TRUE;
    }
    uint8_t header[kPhotoDataHeaderSize];
    TakeBytes(ioInfo, header, kPhotoDataHeaderSize);
    TakeBytes(ioInfo, nullptr, count - kPhotoDataHeaderSize);
    if (std::memcmp(header, kPhotoDataMagic, sizeof kPhotoDataMagic) != 0) return TRUE;
    const uint32_t chunks = BigEndian32(header + 16);
    if (chunks == 0) return TRUE;
    // The reserve for the announced chunks never passes what the input can still deliver.
    const uint64_t announced = uint64_t(chunks) * JPEGCodec::kChunkSize;
    if (!ReserveTarget(reading->mTarget, gfx::BoundedReserve(announced, reading->mInputBytes)))
      ERREXIT(ioInfo, JERR_OUT_OF_MEMORY);
    reading->mExpected = chunks;
    reading->mReceived = 0;
    return TRUE;
  }

  ++reading->mReceived;
  uint8_t* at = count > 0 ? GrowTarget(reading->mTarget, count) : nullptr;
  if (count > 0 && at == nullptr) ERREXIT(ioInfo, JERR_OUT_OF_MEMORY);
  TakeBytes(ioInfo, at, count);
  if (reading->mReceived == reading->mExpected) {
    reading->mExpected = 0;
    reading->mReceived = 0;
    if (count < JPEGCodec::kChunkSize) ReleaseSpare(reading->mTarget);
  }
  return TRUE;
}

// The stereo record from the saved APP3 and APP5 markers, in file order (later ones win).
void ReadStereoMarkers(const jpeg_decompress_struct* inInfo, bool inFullFormats, StereoInfo* ioStereo) {
  for (const jpeg_marker_struct* marker = inInfo->marker_list; marker != nullptr; marker = marker->next) {
    const uint8_t* data = marker->data;
    const unsigned length = marker->data_length;
    if (marker->marker == k3DpicMarker && length >= 5 && std::memcmp(data, "3Dpic", 5) == 0) {
      if (inFullFormats) {
        ioStereo->mColumns = 2;
        ioStereo->mRows = 1;
        ioStereo->mScaleX = 2.0;
        ioStereo->mScaleY = 1.0;
      } else {
        ioStereo->mColumns = 1;
        ioStereo->mSingleViewFallback = true;
      }
    } else if (marker->marker == kJPSMarker && length >= 14 && std::memcmp(data, "_JPSJPS_", 8) == 0) {
      const uint32_t descriptor = BigEndian32(data + 10);
      switch ((descriptor >> 8) & 0xFF) {
        case 1:
          ioStereo->mRowInterleaved = true;
          ioStereo->mRows = 2;
          ioStereo->mColumns = 1;
          break;
        case 2:
          if (inFullFormats) {
            ioStereo->mColumns = 2;
            ioStereo->mRows = 1;
          } else {
            ioStereo->mSingleViewFallback = true;
            ioStereo->mColumns = 1;
          }
          break;
        case 3:
          ioStereo->mRows = 2;
          ioStereo->mColumns = 1;
          break;
        case 4:
          ioStereo->mRows = 1;
          ioStereo->mColumns = 1;
          break;
        default:
          break;
      }
      if (ioStereo->mColumns > 1 || ioStereo->mRows > 1) {
        ioStereo->mScaleX = (descriptor >> 17) & 1 ? 2.0 : 1.0;
        ioStereo->mScaleY = (descriptor >> 16) & 1 ? 2.0 : 1.0;
        ioStereo->mSwapped = ((descriptor >> 18) & 1) == 0;
      }
    }
  }
}

void WriteStereoMarkers(j_compress_ptr ioInfo, const StereoInfo* inStereo) {
  if (!inStereo->IsSingleView()) {
    uint32_t descriptor = inStereo->mColumns == 2 ? 0x201 : inStereo->mRowInterleaved ? 0x101 : 0x301;
    if (inStereo->mScaleX == 2.0) descriptor |= 0x20000;
    if (inStereo->mScaleY == 2.0) descriptor |= 0x10000;
    if (!inStereo->mSwapped) descriptor |= 0x40000;
    uint8_t payload[16] = {'_', 'J', 'P', 'S', 'J', 'P', 'S', '_', 0x00, 0x04};
    PutBigEndian32(payload + 10, descriptor);
    jpeg_write_marker(ioInfo, kJPSMarker, payload, sizeof payload);
  }
  if (inStereo->mColumns == 2 && inStereo->mRows == 1 && inStereo->mScaleX == 2.0 && inStereo->mScaleY == 1.0 &&
      !inStereo->mRowInterleaved) {
    static const uint8_t kTag[6] = {'3', 'D', 'p', 'i', 'c', 0};
    jpeg_write_marker(ioInfo, k3DpicMarker, kTag, sizeof kTag);
  }
}

void WritePhotoDataChunks(j_compress_ptr ioInfo, const uint8_t* inData, uint32_t inSize) {
  if (inData == nullptr || inSize == 0) return;
  const uint32_t chunks = uint32_t((uint64_t(inSize) + JPEGCodec::kChunkSize - 1) / JPEGCodec::kChunkSize);
  uint8_t header[kPhotoDataHeaderSize];
  std::memcpy(header, kPhotoDataMagic, sizeof kPhotoDataMagic);
  PutBigEndian32(header + 16, chunks);
  jpeg_write_marker(ioInfo, kPhotoDataMarker, header, sizeof header);
  for (uint32_t offset = 0; offset < inSize; offset += JPEGCodec::kChunkSize) {
    const uint32_t part = std::min(inSize - offset, JPEGCodec::kChunkSize);
    jpeg_write_marker(ioInfo, kPhotoDataMarker, inData + offset, part);
  }
}

bool IsDecodableSpace(J_COLOR_SPACE inSpace) {
  switch (inSpace) {
    case JCS_GRAYSCALE: case JCS_RGB: case JCS_YCbCr: case JCS_CMYK: case JCS_YCCK: return true;
    default: return false;
  }
}

bool IsInkSpace(J_COLOR_SPACE inSpace) { return inSpace == JCS_CMYK || inSpace == JCS_YCCK; }

struct HeaderFacts {
  uint32_t mWidth;
  uint32_t mHeight;
  J_COLOR_SPACE mSpace;
};

bool ReadHeaderCore(const Input inInput, bool inFullFormats, HeaderFacts* outFacts, StereoInfo* ioStereo) {
  struct Job {
    bool mFullFormats;
    HeaderFacts* mFacts;
    StereoInfo* mStereo;
  } job{inFullFormats, outFacts, ioStereo};
  return gfx::RunJPEGDecompress(inInput.mFile, inInput.mBytes, [](jpeg_decompress_struct& ioInfo, void* ioJob) {
    const Job& job = *static_cast<const Job*>(ioJob);
    jpeg_save_markers(&ioInfo, kJPSMarker, kSavedStereoBytes);
    jpeg_save_markers(&ioInfo, k3DpicMarker, kSavedStereoBytes);
    jpeg_read_header(&ioInfo, TRUE);
    job.mFacts->mWidth = ioInfo.image_width;
    job.mFacts->mHeight = ioInfo.image_height;
    job.mFacts->mSpace = ioInfo.jpeg_color_space;
    ReadStereoMarkers(&ioInfo, job.mFullFormats, job.mStereo);
    return true;
  }, &job);
}

// What is done with each decoded row before it reaches the caller's pixels.
enum RowConversion { kRowAsDecoded, kRowRGBToGrey, kRowInkToRGB, kRowInkToRGBA, kRowInkToGrey };

uint8_t GreyOf(uint32_t inRed, uint32_t inGreen, uint32_t inBlue) {
  return uint8_t((9798 * inRed + 19235 * inGreen + 3736 * inBlue) >> 15);
}

void ConvertDecodedRow(const uint8_t* inRow, uint8_t* outRow, uint32_t inWidth, RowConversion inConversion,
                       bool inInverted) {
  if (inConversion == kRowInkToRGB || inConversion == kRowInkToRGBA) {
    gfx::InkRowToColour(inRow, outRow, inWidth, inConversion == kRowInkToRGB ? 3 : 4, inInverted);
    return;
  }
  for (uint32_t x = 0; x < inWidth; ++x) {
    if (inConversion == kRowRGBToGrey) {
      outRow[x] = GreyOf(inRow[3 * x], inRow[3 * x + 1], inRow[3 * x + 2]);
      continue;
    }
    const uint8_t* ink = inRow + 4 * x;
    const uint8_t r = gfx::InkToColour(ink[0], ink[3], inInverted);
    const uint8_t g = gfx::InkToColour(ink[1], ink[3], inInverted);
    const uint8_t b = gfx::InkToColour(ink[2], ink[3], inInverted);
    outRow[x] = GreyOf(r, g, b);
  }
}

// The output colour space, row conversion and bytes per pixel for a request; false when refused.
bool ChooseOutput(J_COLOR_SPACE inSpace, int inType, bool inFromFile, J_COLOR_SPACE& outSpace,
                  RowConversion& outConversion, uint32_t& outBytes) {
  const bool plain = inSpace == JCS_GRAYSCALE || inSpace == JCS_RGB || inSpace == JCS_YCbCr;
  const bool ink = IsInkSpace(inSpace);
  outConversion = kRowAsDecoded;
  switch (inType) {
    case JPEGCodec::kTypeRGB:
      outBytes = 3;
      if (plain) outSpace = JCS_RGB;
      else if (ink) outSpace = JCS_CMYK, outConversion = kRowInkToRGB;
      else return false;
      return true;
    case JPEGCodec::kTypeRGBA:
      // libjpeg-turbo writes the opaque fourth byte itself: the same pixels as widening RGB rows.
      outBytes = 4;
      if (plain) outSpace = JCS_EXT_RGBA;
      else if (ink) outSpace = JCS_CMYK, outConversion = kRowInkToRGBA;
      else return false;
      return true;
    case JPEGCodec::kTypeGrey:
      outBytes = 1;
      if (inSpace == JCS_GRAYSCALE || inSpace == JCS_YCbCr) outSpace = JCS_GRAYSCALE;
      else if (inSpace == JCS_RGB && inFromFile) outSpace = JCS_RGB, outConversion = kRowRGBToGrey;
      else if (ink && inFromFile) outSpace = JCS_CMYK, outConversion = kRowInkToGrey;
      else return false;
      return true;
    default:
      return false;
  }
}

bool DecodeCore(const Input inInput, JPEGPhotoDataReading* ioPhotoData, int inType, bool inFromFile, uint32_t inWidth,
                uint32_t inHeight, uint8_t* outPixels) {
  struct Job {
    JPEGPhotoDataReading* mPhotoData;
    int mType;
    bool mFromFile;
    uint32_t mWidth;
    uint32_t mHeight;
    uint8_t* mPixels;
  } job{ioPhotoData, inType, inFromFile, inWidth, inHeight, outPixels};
  return gfx::RunJPEGDecompress(inInput.mFile, inInput.mBytes, [](jpeg_decompress_struct& ioInfo, void* ioJob) {
    const Job& job = *static_cast<const Job*>(ioJob);
    if (job.mPhotoData != nullptr) {
      ioInfo.client_data = job.mPhotoData;
      jpeg_set_marker_processor(&ioInfo, kPhotoDataMarker, ReadPhotoDataChunk);
    }
    jpeg_read_header(&ioInfo, TRUE);
    J_COLOR_SPACE space = JCS_UNKNOWN;
    RowConversion conversion = kRowAsDecoded;
    uint32_t bytes = 0;
    // The caller's buffer was sized from a header read before; a picture that has changed since is
    // never written into it.
    if (ioInfo.image_width != job.mWidth || ioInfo.image_height != job.mHeight ||
        !ChooseOutput(ioInfo.jpeg_color_space, job.mType, job.mFromFile, space, conversion, bytes))
      return false;
    ioInfo.out_color_space = space;
    jpeg_start_decompress(&ioInfo);
    if (ioInfo.output_width != job.mWidth || ioInfo.output_height != job.mHeight) return false;
    const size_t rowBytes = size_t(job.mWidth) * bytes;
    JSAMPARRAY scratch = nullptr;
    if (conversion != kRowAsDecoded) {
      scratch = (*ioInfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&ioInfo), JPOOL_IMAGE,
                                            job.mWidth * JDIMENSION(ioInfo.output_components), 1);
    }
    const bool inverted = ioInfo.saw_Adobe_marker;
    while (ioInfo.output_scanline < job.mHeight) {
      uint8_t* row = job.mPixels + size_t(ioInfo.output_scanline) * rowBytes;
      JSAMPROW target = scratch != nullptr ? scratch[0] : row;
      if (vek::gfx::IsDecodeCancelled()) {
        jpeg_abort_decompress(&ioInfo);
        return false;
      }
      if (jpeg_read_scanlines(&ioInfo, &target, 1) != 1) break;
      if (scratch != nullptr) ConvertDecodedRow(scratch[0], row, job.mWidth, conversion, inverted);
    }
    // Warnings that leave every pixel decoded (stray bytes, a missing end marker) are no failure.
    const bool whole = gfx::IsJPEGPictureWhole(ioInfo);
    jpeg_finish_decompress(&ioInfo);
    return whole;
  }, &job);
}

// The picture again without any of its markers, its DCT coefficients copied: into outBytes when
// given, otherwise only the header is read (collecting the photo data when asked).
bool TranscodeCore(FILE* inFile, JPEGPhotoDataReading* ioPhotoData, ByteBuffer* outBytes) {
  struct Job {
    JPEGPhotoDataReading* mPhotoData;
    ByteBuffer* mBytes;
  } job{ioPhotoData, outBytes};
  return gfx::RunJPEGTranscode(inFile, nullptr, [](jpeg_decompress_struct& ioSource, jpeg_compress_struct& ioTarget,
                                                   void* ioJob) {
    const Job& job = *static_cast<const Job*>(ioJob);
    if (job.mPhotoData != nullptr) {
      ioSource.client_data = job.mPhotoData;
      jpeg_set_marker_processor(&ioSource, kPhotoDataMarker, ReadPhotoDataChunk);
    }
    jpeg_read_header(&ioSource, TRUE);
    if (job.mBytes != nullptr) {
      jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&ioSource);
      jpeg_CreateCompress(&ioTarget, JPEG_LIB_VERSION, sizeof(ioTarget));
      gfx::SetJPEGBufferDestination(&ioTarget, job.mBytes);
      jpeg_copy_critical_parameters(&ioSource, &ioTarget);
      jpeg_write_coefficients(&ioTarget, coefficients);
      jpeg_finish_compress(&ioTarget);
    }
    return true;
  }, &job);
}

using OpenOutput = FILE* (*)(const void* inContext);

// Already encoded bytes copied by coefficients into a file opened only once they have read,
// followed by the photo data. The caller closes *outFile.
bool WriteRawCore(const ByteBuffer* inBytes, OpenOutput inOpen, const void* inContext, const uint8_t* inExtra,
                  uint32_t inExtraSize, FILE** outFile) {
  struct Job {
    OpenOutput mOpen;
    const void* mContext;
    const uint8_t* mExtra;
    uint32_t mExtraSize;
    FILE** mFile;
  } job{inOpen, inContext, inExtra, inExtraSize, outFile};
  return gfx::RunJPEGTranscode(nullptr, inBytes, [](jpeg_decompress_struct& ioSource, jpeg_compress_struct& ioTarget,
                                                    void* ioJob) {
    const Job& job = *static_cast<const Job*>(ioJob);
    jpeg_read_header(&ioSource, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&ioSource);
    *job.mFile = job.mOpen(job.mContext);
    if (*job.mFile == nullptr) return false;
    jpeg_CreateCompress(&ioTarget, JPEG_LIB_VERSION, sizeof(ioTarget));
    jpeg_stdio_dest(&ioTarget, *job.mFile);
    jpeg_copy_critical_parameters(&ioSource, &ioTarget);
    jpeg_write_coefficients(&ioTarget, coefficients);
    WritePhotoDataChunks(&ioTarget, job.mExtra, job.mExtraSize);
    jpeg_finish_compress(&ioTarget);
    return true;
  }, &job);
}

struct EncodeJob {
  uint32_t mWidth;
  uint32_t mHeight;
  int mType;
  const uint8_t* mPixels;
  int mQuality;
  const StereoInfo* mStereo;
  const uint8_t* mExtra;
  uint32_t mExtraSize;
};

bool EncodeCore(FILE* inFile, ByteBuffer* outBytes, const EncodeJob* inJob) {
  jpeg_compress_struct cinfo;
  gfx::JPEGErrorManager error;
  cinfo.err = gfx::InitJPEGErrorManager(error);
  if (setjmp(error.mJump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
  if (inFile != nullptr) jpeg_stdio_dest(&cinfo, inFile);
  else gfx::SetJPEGBufferDestination(&cinfo, outBytes);
  const bool grey = inJob->mType == JPEGCodec::kTypeGrey;
  cinfo.image_width = inJob->mWidth;
  cinfo.image_height = inJob->mHeight;
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, inJob->mQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  if (inJob->mStereo != nullptr) WriteStereoMarkers(&cinfo, inJob->mStereo);
  WritePhotoDataChunks(&cinfo, inJob->mExtra, inJob->mExtraSize);
  const size_t rowBytes = size_t(inJob->mWidth) * size_t(cinfo.input_components);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(inJob->mPixels + size_t(cinfo.next_scanline) * rowBytes);
    if (jpeg_write_scanlines(&cinfo, &row, 1) != 1) {
      jpeg_destroy_compress(&cinfo);
      return false;
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

int FlagsForSpace(J_COLOR_SPACE inSpace) {
  int flags = inSpace != JCS_GRAYSCALE ? kImageHasColour : 0;
  if (IsDecodableSpace(inSpace)) flags |= kImageDecodable;
  return flags;
}

FILE* OpenForWriting(const void* inPath) { return static_cast<const Path*>(inPath)->Open("wb"); }

}  // namespace

JPEGCodec::JPEGCodec() : PixelTypeCodec(kImageFormatJPEG) {}

std::unique_ptr<ImageCodec> JPEGCodec::Create() { return std::unique_ptr<ImageCodec>(new JPEGCodec()); }

bool JPEGCodec::IsJPEGFile(const Path& inPath) {
  uint8_t start[3];
  return ReadFileStart(inPath, start, 3) && start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
}

int JPEGCodec::Quality() const {
  float value = 0.0f;
  if (!GetSetValue(kParamJPEGQuality, value)) return 95;
  return std::clamp(int(double(value) * 100.0), 0, 100);
}

bool JPEGCodec::ReadFileHeader(const Path& inPath, uint32_t* outWidth, uint32_t* outHeight, int* outFlags,
                               StereoInfo* outStereo) {
  StereoInfo stereo;
  if (inPath.GetParts(kPathExtension | kPathLowerCase) == MBString("jps")) stereo.mColumns = 2;
  const bool fullFormats = GetOEMFullFormatSupport();
  FILE* file = inPath.Open("rb");
  if (file == nullptr) return false;
  HeaderFacts facts{};
  const bool read = ReadHeaderCore(Input{file, nullptr}, fullFormats, &facts, &stereo);
  std::fclose(file);
  if (!read || !gfx::IsPlausibleImageSize(facts.mWidth, facts.mHeight)) return false;
  if (stereo.mColumns == 2 && stereo.mRows == 1 && !fullFormats) {
    stereo.mSingleViewFallback = true;
    stereo.mColumns = 1;
    stereo.mScaleX = 1.0;
    stereo.mScaleY = 1.0;
  }
  if (outWidth != nullptr) *outWidth = facts.mWidth;
  if (outHeight != nullptr) *outHeight = facts.mHeight;
  if (outFlags != nullptr) *outFlags = FlagsForSpace(facts.mSpace);
  if (outStereo != nullptr) *outStereo = stereo;
  return true;
}

bool JPEGCodec::ReadHeader(const RawImageData* inRaw, uint32_t* outWidth, uint32_t* outHeight, int* outFlags,
                           StereoInfo* outStereo) {
  if (inRaw == nullptr) return false;
  StereoInfo stereo;
  HeaderFacts facts{};
  if (!ReadHeaderCore(Input{nullptr, &inRaw->GetBytes()}, GetOEMFullFormatSupport(), &facts, &stereo)) return false;
  if (!gfx::IsPlausibleImageSize(facts.mWidth, facts.mHeight)) return false;
  if (outWidth != nullptr) *outWidth = facts.mWidth;
  if (outHeight != nullptr) *outHeight = facts.mHeight;
  if (outFlags != nullptr) *outFlags = FlagsForSpace(facts.mSpace);
  if (outStereo != nullptr) *outStereo = stereo;
  return true;
}

bool JPEGCodec::DecodeFile(const Path& inPath, int inType, uint32_t inWidth, uint32_t inHeight, uint8_t* outPixels,
                           ByteBuffer* ioExtra) {
  if (outPixels == nullptr) return false;
  FILE* file = inPath.Open("rb");
  if (file == nullptr) return false;
  // The counts restart at every read, whatever an earlier file announced.
  mPhotoData = JPEGPhotoDataReading();
  JPEGPhotoDataReading* reading = nullptr;
  if (ioExtra != nullptr) {
    mPhotoData.mTarget = ioExtra;
    if (!gfx::GetBytesLeft(file, mPhotoData.mInputBytes)) mPhotoData.mInputBytes = 0;
    reading = &mPhotoData;
  }
  const bool decoded = DecodeCore(Input{file, nullptr}, reading, inType, true, inWidth, inHeight, outPixels);
  std::fclose(file);
  mPhotoData = JPEGPhotoDataReading();
  return decoded;
}

bool JPEGCodec::DecodeData(const RawImageData* inRaw, int inType, uint32_t inWidth, uint32_t inHeight,
                           uint8_t* outPixels) {
  if (inRaw == nullptr || outPixels == nullptr) return false;
  return DecodeCore(Input{nullptr, &inRaw->GetBytes()}, nullptr, inType, false, inWidth, inHeight, outPixels);
}

bool JPEGCodec::EncodeFile(const Path& inPath, uint32_t inWidth, uint32_t inHeight, int inType,
                           const uint8_t* inPixels, const ByteBuffer* inExtra, const StereoInfo* inStereo) {
  if ((inType != kTypeRGB && inType != kTypeGrey) || inPixels == nullptr) return false;
  FILE* file = inPath.Open("wb");
  if (file == nullptr) return false;
  const EncodeJob job{inWidth, inHeight, inType, inPixels, Quality(), inStereo,
                      inExtra != nullptr ? inExtra->GetData() : nullptr, inExtra != nullptr ? inExtra->GetSize() : 0};
  const bool encoded = EncodeCore(file, nullptr, &job);
  const bool closed = std::fclose(file) == 0;
  return encoded && closed;
}

bool JPEGCodec::EncodeData(std::unique_ptr<RawImageData>* ioRaw, uint32_t inWidth, uint32_t inHeight, int inType,
                           const uint8_t* inPixels) {
  if (ioRaw == nullptr || (inType != kTypeRGB && inType != kTypeGrey) || inPixels == nullptr) return false;
  if (*ioRaw == nullptr) *ioRaw = std::make_unique<RawImageData>();
  const EncodeJob job{inWidth, inHeight, inType, inPixels, Quality(), nullptr, nullptr, 0};
  if (!EncodeCore(nullptr, &(*ioRaw)->GetBytes(), &job)) return false;
  (*ioRaw)->SetFormat(kImageFormatJPEG);
  return true;
}

bool JPEGCodec::DecodeFilePixels(const Path& inPath, int inType, PixelTarget& ioTarget, ByteBuffer* ioExtra) {
  uint32_t width = 0, height = 0;
  int flags = 0;
  if (!ReadFileHeader(inPath, &width, &height, &flags, nullptr) || !(flags & kImageDecodable)) return false;
  uint8_t* pixels = ioTarget.PixelsFor(width, height);
  return pixels != nullptr && DecodeFile(inPath, inType, width, height, pixels, ioExtra);
}

bool JPEGCodec::DecodeDataPixels(const RawImageData* inRaw, int inType, PixelTarget& ioTarget) {
  uint32_t width = 0, height = 0;
  int flags = 0;
  if (!ReadHeader(inRaw, &width, &height, &flags, nullptr) || !(flags & kImageDecodable)) return false;
  uint8_t* pixels = ioTarget.PixelsFor(width, height);
  return pixels != nullptr && DecodeData(inRaw, inType, width, height, pixels);
}

bool JPEGCodec::EncodeFilePixels(const Path& inPath, int inType, uint32_t inWidth, uint32_t inHeight,
                                 const uint8_t* inPixels, const ByteBuffer* inExtra, const StereoInfo* inStereo) {
  return EncodeFile(inPath, inWidth, inHeight, inType, inPixels, inExtra, inStereo);
}

bool JPEGCodec::EncodeDataPixels(std::unique_ptr<RawImageData>* ioRaw, int inType, uint32_t inWidth,
                                 uint32_t inHeight, const uint8_t* inPixels) {
  return EncodeData(ioRaw, inWidth, inHeight, inType, inPixels);
}

// A stereo pair of two views, side by side or over-under, travels in the JPS descriptor; nothing
// larger and no mono-only record does.
bool JPEGCodec::AcceptsStereo(const StereoInfo& inStereo) const {
  return inStereo.IsSingleView() ||
         (int64_t(inStereo.mColumns) * int64_t(inStereo.mRows) <= 2 && !inStereo.mMonoOnly);
}

bool JPEGCodec::ReadRaw(const Path& inPath, RawImageData* ioRaw, ByteBuffer* ioExtra, uint32_t& outWidth,
                        uint32_t& outHeight, StereoInfo* outStereo) {
  int flags = 0;
  StereoInfo stereo;
  if (!ReadFileHeader(inPath, &outWidth, &outHeight, &flags, &stereo) || !(flags & kImageDecodable)) return false;
  if (outStereo != nullptr) *outStereo = stereo;
  if (ioRaw == nullptr && ioExtra == nullptr) return true;
  FILE* file = inPath.Open("rb");
  if (file == nullptr) return false;
  mPhotoData = JPEGPhotoDataReading();
  JPEGPhotoDataReading* reading = nullptr;
  if (ioExtra != nullptr) {
    mPhotoData.mTarget = ioExtra;
    if (!gfx::GetBytesLeft(file, mPhotoData.mInputBytes)) mPhotoData.mInputBytes = 0;
    reading = &mPhotoData;
  }
  if (ioRaw != nullptr) ioRaw->SetFormat(kImageFormatJPEG);
  const bool copied = TranscodeCore(file, reading, ioRaw != nullptr ? &ioRaw->GetBytes() : nullptr);
  mPhotoData = JPEGPhotoDataReading();
  std::fclose(file);
  return copied;
}

bool JPEGCodec::WriteRaw(const Path& inPath, const RawImageData* inRaw, const ByteBuffer* inExtra) {
  if (inRaw == nullptr || inRaw->GetFormat() != kImageFormatJPEG) return false;
  FILE* file = nullptr;
  const bool written = WriteRawCore(&inRaw->GetBytes(), OpenForWriting, &inPath,
                                    inExtra != nullptr ? inExtra->GetData() : nullptr,
                                    inExtra != nullptr ? inExtra->GetSize() : 0, &file);
  const bool closed = file != nullptr && std::fclose(file) == 0;
  return written && closed;
}

bool JPEGCodec::GetImageSize(const RawImageData* inRaw, uint32_t& outWidth, uint32_t& outHeight) {
  return ReadHeader(inRaw, &outWidth, &outHeight, nullptr, nullptr);
}

bool JPEGCodec::GetFileImageSize(const Path& inPath, uint32_t& outWidth, uint32_t& outHeight, int& outFlags) {
  return ReadFileHeader(inPath, &outWidth, &outHeight, &outFlags, nullptr);
}

bool JPEGCodec::CanDecode(const RawImageData* inRaw) {
  if (inRaw == nullptr || inRaw->GetSize() < 3) return false;
  const uint8_t* bytes = inRaw->GetBytes().GetData();
  return bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

void JPEGCodec::UpdateImageSize() { UpdateHeldSize(false); }

}  // namespace vek::image
