// View geometry of a stereo layout and the cutting of a frame into one image per view.
#include "unit_webcam_service/gfx/draw/ImageDrawing.h"
#include "unit_webcam_service/gfx/image/VideoMediaTypes.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "vek/PixelFormat.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vek::gfx {

std::vector<StereoViewRect> ComputeViewRects(uint32_t inWidth, uint32_t inHeight, const StereoLayout& inLayout) {
  std::vector<StereoViewRect> rects;
  uint32_t columns = uint32_t(inLayout.mColumns);
  uint32_t rows = uint32_t(inLayout.mRows);
  if (inLayout.mRowInterleaved) {
    columns = 1;
    rows = 2;
  }
  // No cell to divide the frame into (an invalid layout): no views.
  if (columns == 0 || rows == 0) return rects;
  const uint32_t imageShare = uint32_t(inLayout.mImageShare);
  const uint32_t depthShare = uint32_t(inLayout.mDepthShare);

  std::vector<int32_t> ids;
  std::vector<uint32_t> weights;
  if (inLayout.mImagePlusDepth) {
    ids = {kViewImage2D, kViewDepth};
    weights = inLayout.mSwapped ? std::vector<uint32_t>{depthShare, imageShare}
                                : std::vector<uint32_t>{imageShare, depthShare};
  } else {
    const uint64_t count = uint64_t(columns) * rows;
    if (count > 64) return rects;
    for (uint32_t i = 0; i < count; ++i) {
      ids.push_back(int32_t(i));
      weights.push_back(1);
    }
  }
  if (inLayout.mSwapped) std::reverse(ids.begin(), ids.end());

  StereoViewRect cell;
  cell.width = int32_t(inWidth / columns);
  cell.height = int32_t(inHeight / rows);
  const uint32_t shareSum = imageShare + depthShare;
  if (inLayout.mSqueezed) {
    const uint32_t m = std::min(columns, rows);
    cell.displayWidth = int32_t(inWidth / m);
    cell.displayHeight = int32_t(inHeight / m);
  } else if (!inLayout.mImagePlusDepth || inLayout.mRowInterleaved) {
    cell.displayWidth = cell.width;
    cell.displayHeight = cell.height;
  } else if (columns == 2) {
    cell.displayWidth = shareSum == 0 ? 0 : int32_t(imageShare * inWidth / shareSum);
    cell.displayHeight = int32_t(inHeight);
  } else {
    cell.displayWidth = int32_t(inWidth);
    cell.displayHeight = shareSum == 0 ? 0 : int32_t(imageShare * inHeight / shareSum);
  }

  size_t next = 0;
  const auto add = [&](StereoViewRect inRect) {
    if (next >= ids.size()) return;
    inRect.viewId = ids[next++];
    rects.push_back(inRect);
  };
  if (inLayout.mRowInterleaved) {
    StereoViewRect r = cell;
    r.rowStep = 2;
    r.width = int32_t(inWidth);
    r.height = int32_t(inHeight / 2);
    add(r);
    r.y = 1;
    add(r);
  } else if (inLayout.mImagePlusDepth) {
    const float sum = float(weights[0]) + float(weights[1]);
    if (sum == 0) return rects;
    StereoViewRect first = cell, second = cell;
    if (columns == 2) {
      first.width = int32_t(float(inWidth) * float(weights[0]) / sum);
      second.width = int32_t(float(inWidth) * float(weights[1]) / sum);
      second.x = int32_t(float(inWidth) * float(weights[0]) / sum);
      first.height = second.height = int32_t(inHeight);
      second.flipHorizontal = inLayout.mMirrored;
    } else {
      first.height = int32_t(float(inHeight) * float(weights[0]) / sum);
      second.height = int32_t(float(inHeight) * float(weights[1]) / sum);
      second.y = int32_t(float(inHeight) * float(weights[0]) / sum);
      first.width = second.width = int32_t(inWidth);
      second.flipVertical = inLayout.mMirrored;
    }
    add(first);
    add(second);
  } else {
    for (uint32_t row = 0; row < rows; ++row) {
      for (uint32_t column = 0; column < columns; ++column) {
        StereoViewRect r = cell;
        r.x = int32_t(column * uint32_t(cell.width));
        r.y = int32_t(row * uint32_t(cell.height));
        r.flipHorizontal = inLayout.mMirrored && (column & 1) != 0;
        r.flipVertical = inLayout.mMirrored && (row & 1) != 0;
        add(r);
      }
    }
  }
  return rects;
}

int LookupAspectCodeForLayout(int inWidth, int inHeight, const StereoLayout& inLayout, bool* outFound) {
  bool found = false;
  int code = PixelAspectForShape(inWidth, inHeight, &found);
  if (!inLayout.mSqueezed && inLayout.IsValid() && inLayout.GetViewCount() >= 1) {
    const std::vector<StereoViewRect> rects = ComputeViewRects(uint32_t(inWidth), uint32_t(inHeight), inLayout);
    if (!rects.empty()) code = PixelAspectForShape(rects[0].displayWidth, rects[0].displayHeight, &found);
  }
  if (outFound != nullptr) *outFound = found;
  return code;
}

namespace {

// Draws one view of the frame into the target (nearest sample, copy mode, converting the pixel
// type). Interleaved views are read through a window onto their rows alone (the stride multiplied
// by the row step).
bool DrawView(const Image& inFrame, const StereoViewRect& inRect, Image& ioTarget) {
  const int32_t format = inFrame.GetFormat();
  const int32_t bpp = GetBytesPerPixel(format);
  if (bpp <= 0 || PixelFormatIsEncoded(format) || IsYUVFormat(format)) return false;
  const uint64_t frameWidth = inFrame.GetWidth(), frameHeight = inFrame.GetHeight();
  if (inRect.width <= 0 || inRect.height <= 0 || inRect.x < 0 || inRect.y < 0 || inRect.rowStep < 1) return false;
  if (uint64_t(inRect.x) + uint64_t(inRect.width) > frameWidth) return false;
  if (uint64_t(inRect.y) + uint64_t(inRect.height - 1) * uint64_t(inRect.rowStep) >= frameHeight) return false;
  const int64_t stride = int64_t(inFrame.GetStride()) * inRect.rowStep;
  if (stride <= 0 || stride > INT32_MAX) return false;

  ImageDescriptor window(uint32_t(inRect.width), uint32_t(inRect.height), format);
  window.mStride = int32_t(stride);
  window.mAlphaInvalid = inFrame.GetDescriptor().mAlphaInvalid;
  uint8_t* origin = const_cast<uint8_t*>(inFrame.GetPixels()) + int64_t(inRect.y) * inFrame.GetStride() +
                    int64_t(inRect.x) * bpp;
  const Image source(window, origin, ImageDataKind_Dumb);
  if (!source.IsValid()) return false;
  return BlitImage(source, ioTarget, kDrawAlphaCopy | 1) && ioTarget.IsValid();
}

void FlipRows(Image& ioImage) {
  const uint32_t height = ioImage.GetHeight();
  const size_t bytes = size_t(ioImage.GetWidth()) * size_t(ioImage.GetBytesPerPixel());
  std::vector<uint8_t> swap(bytes);
  for (uint32_t y = 0; y < height / 2; ++y) {
    uint8_t* top = ioImage.GetWritableRow(int(y));
    uint8_t* bottom = ioImage.GetWritableRow(int(height - 1 - y));
    std::memcpy(swap.data(), top, bytes);
    std::memcpy(top, bottom, bytes);
    std::memcpy(bottom, swap.data(), bytes);
  }
}

void MirrorRows(Image& ioImage) {
  const uint32_t width = ioImage.GetWidth();
  const size_t bpp = size_t(ioImage.GetBytesPerPixel());
  std::vector<uint8_t> swap(bpp);
  for (uint32_t y = 0; y < ioImage.GetHeight(); ++y) {
    uint8_t* row = ioImage.GetWritableRow(int(y));
    for (uint32_t x = 0; x < width / 2; ++x) {
      uint8_t* left = row + x * bpp;
      uint8_t* right = row + (width - 1 - x) * bpp;
      std::memcpy(swap.data(), left, bpp);
      std::memcpy(left, right, bpp);
      std::memcpy(right, swap.data(), bpp);
    }
  }
}

}  // namespace

std::vector<StereoView> SplitIntoViews(const Image& inImage, const StereoLayout& inLayout, bool inScaled) {
  std::vector<StereoView> views;
  if (!inImage.IsValid() || inImage.GetPixels() == nullptr) return views;
  for (const StereoViewRect& rect : ComputeViewRects(inImage.GetWidth(), inImage.GetHeight(), inLayout)) {
    const int32_t width = inScaled ? rect.displayWidth : rect.width;
    const int32_t height = inScaled ? rect.displayHeight : rect.height;
    if (width <= 0 || height <= 0) continue;
    const int32_t format = rect.viewId == kViewDepth ? int32_t(PixelFormat_UInt8) : inImage.GetFormat();
    Image view(uint32_t(width), uint32_t(height), format);
    if (view.GetPixels() == nullptr || !DrawView(inImage, rect, view)) continue;
    if (rect.flipVertical) FlipRows(view);
    if (rect.flipHorizontal) MirrorRows(view);
    if (!inScaled && rect.displayWidth > 0 && rect.displayHeight > 0) {
      view.SetPixelAspect((double(rect.height) / rect.displayHeight) * (double(rect.displayWidth) / rect.width));
    }
    views.push_back(StereoView{view, rect.viewId});
  }
  return views;
}

}  // namespace vek::gfx
