// How the views of a still picture are packed, as the codecs read it from and write it into JPEG
// files. A plain 32-byte record; its default value is the mono one.
#pragma once

#include <cstdint>

namespace vek::image {

struct StereoInfo {
  bool mMonoOnly = false;            // the JPEG writer then refuses anything but a single plain view
  bool mSwapped = false;             // view order reversed (the JPS left-view-first bit is clear)
  bool mRowInterleaved = false;      // the views lie on alternate rows
  bool mMultiView = false;           // multi-view content even when the grid has one cell
  bool mSingleViewFallback = false;  // a side-by-side pair reduced to one view (no full format support)
  int32_t mColumns = 1;
  int32_t mRows = 1;
  double mScaleX = 1.0;  // 2.0 for half-width views
  double mScaleY = 1.0;  // 2.0 for half-height views

  // At most one cell and not marked multi-view.
  bool IsSingleView() const { return int64_t(mColumns) * int64_t(mRows) <= 1 && !mMultiView; }
};
static_assert(sizeof(StereoInfo) == 32);

}  // namespace vek::image
