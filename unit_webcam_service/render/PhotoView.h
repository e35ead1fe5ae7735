// One decoded view of a photo, and one view still in encoded form with what it selects.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/RawImageData.h"
#include "unit_webcam_service/io/ViewSpec.h"

#include <cstdint>

struct PhotoView {
  int32_t viewId = 0;
  vek::gfx::Image image;
  int32_t format = vek::image::kImageFormatUnknown;  // of the encoded source; 3 when there was none
  bool singleViewFallback = false;                   // the codec reduced a side-by-side pair to one view
};

struct PhotoEncodedView {
  vek::gfx::ViewSpec selector;  // one view by id, or a layout once the picture has been split
  vek::image::RawImageData data;
};
