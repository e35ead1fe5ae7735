// The per-call context of one draw of a source rectangle into a destination in working pixel type
// Work: the source rectangle, the Copy row transform into Work (none when the source already is
// Work) and the one row buffer that converted rows go through. The resampling and unscaled members
// live here; the drawing entry builds one per call.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/rowops/VirtualRowTransform.h"

#include "vek/Rect.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

template <class Work, class Dst>
class ImageBlitter {
public:
  using DstView = ImageView<PixelBytes<int(sizeof(Dst))>>;

  // The rectangle inSourceRect of inSource, rows delivered as Work.
  ImageBlitter(const Image& inSource, const Rect& inSourceRect);

  ImageBlitter(const ImageBlitter&) = delete;
  ImageBlitter& operator=(const ImageBlitter&) = delete;

  // True when rows can be delivered: the rectangle is not empty, lies inside the source, and the
  // source is Work or has a Copy row transform into Work. Nothing is read from a source otherwise.
  bool CanReadSource() const { return mReadable; }

  // Source row inRow (0 <= inRow < height) of the rectangle as width pixels of Work: in the source
  // image itself, or in the row buffer, which the next call overwrites.
  const uint8_t* GetSourceRow(int32_t inRow);

  // Scales the source rectangle into the view separably with filter kind inKind (1 nearest,
  // 2 linear, other values area average). Without inBlend the working pixels are written as they
  // are; with it they are composited over the destination by the straight rule, or the
  // premultiplied one when inPremultiplied is set.
  void ResampleInto(const DstView& inView, int inKind, bool inBlend, bool inPremultiplied);

  // Same-size draws (the view is as large as the source rectangle): rows copied as they are, or,
  // with inBlend, merged over the destination by the straight rule (CopyInto) or the premultiplied
  // one (CopyIntoPremultiplied).
  void CopyInto(const DstView& inView, bool inBlend);
  void CopyIntoPremultiplied(const DstView& inView, bool inBlend);

  int32_t GetWidth() const { return mWidth; }
  int32_t GetHeight() const { return mHeight; }

private:
  const Image* mSource;
  uint32_t mX0;
  uint32_t mY0;
  int32_t mWidth;
  int32_t mHeight;
  std::unique_ptr<VirtualRowTransform> mRowTransform;
  std::vector<uint8_t> mRowBuffer;
  bool mReadable = false;
};

}  // namespace vek::gfx
