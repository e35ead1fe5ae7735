// Windowed maximum, minimum and mean over an image source, for the nineteen pixel formats that have
// a pixel class. The filter is a pull source: rows are computed when a consumer asks for them.
#pragma once

#include "unit_webcam_service/gfx/source/ImageSource.h"

#include <cstdint>

namespace vek::gfx {

// Offsets from the output pixel, both ends included: {-1, -1, 1, 1} is a 3 x 3 window. A window
// must contain its own pixel (left <= 0 <= right, top <= 0 <= bottom).
struct FilterWindow {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The record the creation works on. The members are declared so that the result goes before the
// source when the record is destroyed.
struct FilterSourceArgs {
  ImageSourcePtr mSource;  // taken by the filter that is built
  FilterWindow mWindow;
  int32_t mMode = 0;       // 0 maximum, 1 minimum, 2 mean
  ImageSourcePtr mResult;  // what the creation made
};

// A filter of the source's pixel class over inSource (consumed in every case): modes 0, 1 and 2 give
// a filter; any other mode gives inSource itself, unfiltered. None for a format without a pixel
// class, and none for a window that does not contain its pixel.
ImageSourcePtr CreateFilterSource(ImageSourcePtr inSource, const FilterWindow& inWindow, int32_t inMode);

// The creation for one pixel class (one of the nineteen of PixelTypes.h); stores what it made in
// ioArgs.mResult, deleting a different result held there before.
template <class Pixel>
void MakeFilterSource(FilterSourceArgs& ioArgs);

}  // namespace vek::gfx
