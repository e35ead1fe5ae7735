// Any bytes as a JPEG file, as the second view of one, and as a bare TIFF structure in each mode.
#include "unit_webcam_service/io/ImageFileInfo.h"

#include <cstdio>
#include <jpeglib.h>

#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize > INT_MAX) return 0;
  const int length = int(inSize);
  vek::gfx::ImageFileInfo info;
  vek::gfx::ParseJPEGMetadata(inData, length, 0, info);
  if (length > 4) vek::gfx::ParseJPEGMetadata(inData, length, inData[length - 1] % length, info);
  for (int mode : {vek::gfx::kTIFFModeExif, vek::gfx::kTIFFModeMPIndex, vek::gfx::kTIFFModeMakerNotes}) {
    vek::gfx::ParseTIFFHeader(mode, inData, length, 0, info);
  }
  // The same bytes as one segment kept by libjpeg.
  jpeg_marker_struct marker{};
  marker.marker = 0xE1;
  marker.data_length = unsigned(inSize);
  marker.original_length = unsigned(inSize);
  marker.data = const_cast<uint8_t*>(inData);
  vek::gfx::ParseSavedMarkers(&marker, info);
  if (info.mpImageCount < 0 || info.mpImageCount > vek::gfx::ImageFileInfo::kMaxMPEntries) __builtin_trap();
  return 0;
}
