// The value type that holds pixels: a layout record plus one counted reference to storage. Copying
// an image copies the record and takes a reference; it never copies pixels (except for storage of
// kind 2, which gives every holder its own bytes). An image may be a view of a rectangle of its
// storage; writing through a view of copy-on-write storage first makes a compact copy.
#pragma once

#include "unit_webcam_service/gfx/image/ImageData.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"

#include "vek/Colour.h"
#include "vek/Rect.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace vek {
template <class R>
class VirtualCallback;
}

namespace vek::gfx {

class ImageSource;

class Image {
public:
  // The empty image: no format, no storage.
  Image() = default;
  // Storage of the descriptor's data size, of the given kind (ImageDataKind), holding a copy of the
  // pixels when given (kind 1 wraps them and needs them). The empty image when the descriptor is
  // invalid or no storage can be had.
  explicit Image(const ImageDescriptor& inDescriptor, void* inPixels = nullptr, int inKind = ImageDataKind_Smart,
                 Allocator* inAllocator = nullptr);
  // Copy-on-write storage from the default allocator, rows without gaps.
  Image(uint32_t inWidth, uint32_t inHeight, int32_t inFormat);
  // The rectangle of the parent (clipped to it; the empty image when nothing is left). With inCopy
  // the pixels are copied into compact storage of inKind; otherwise the parent's storage is shared.
  Image(const Image& inParent, const Rect& inRect, bool inCopy = false, int inKind = ImageDataKind_Smart);

  Image(const Image& inOther);
  Image(Image&& inOther) noexcept;
  Image& operator=(const Image& inOther);
  Image& operator=(Image&& inOther) noexcept;
  ~Image();

  // Back to the empty image.
  void Reset();

  const ImageDescriptor& GetDescriptor() const { return mDescriptor; }
  uint32_t GetWidth() const { return mDescriptor.mWidth; }
  uint32_t GetHeight() const { return mDescriptor.mHeight; }
  int32_t GetFormat() const { return mDescriptor.mFormat; }
  int32_t GetStride() const { return mDescriptor.mStride; }
  int32_t GetBytesPerPixel() const { return mBytesPerPixel; }
  bool IsValid() const { return mDescriptor.IsValid(); }
  bool IsView() const { return mView; }
  // True when this image is the only holder of copy-on-write storage that is all its own (not a
  // view of it): its pixels may then be overwritten without any other image seeing it.
  bool HoldsStorageAlone() const;
  // The storage (null when none); for inspection, not for holding.
  const ImageData* GetData() const { return mData; }

  // Fields of the layout that do not move pixels.
  void SetPixelAspect(double inAspect) { mDescriptor.mPixelAspect = inAspect; }
  void SetBottomUp(bool inBottomUp) { mDescriptor.mBottomUp = inBottomUp ? 1 : 0; }
  void SetAlphaInvalid(bool inInvalid) { mDescriptor.mAlphaInvalid = inInvalid ? 1 : 0; }

  // Pixel access; null when the image has no storage. The writable forms make the pixels private
  // to this image first (MakeWritable).
  const uint8_t* GetRow(int inY) const;
  uint8_t* GetWritableRow(int inY);
  const uint8_t* GetPixels() const;
  uint8_t* GetWritablePixels();
  const uint8_t* GetUPlane() const;
  const uint8_t* GetVPlane() const;
  // Only the planar formats ("YV12", "NV12", "I420", "I422", "I444") have these; null otherwise.
  uint8_t* GetWritableUPlane();
  uint8_t* GetWritableVPlane();
  // Layout and writable start of a plane (see ImageDescriptor::GetPlaneDescriptor).
  bool GetPlane(int inPlane, ImageDescriptor& outDescriptor, uint8_t*& outPixels);

  // Copy-on-write: afterwards this image may write its pixels without affecting other holders
  // (storage of kinds 1 and 3 is written in place, by design).
  void MakeWritable();
  // Replaces the storage by a compact copy (stride = row bytes, offsets 0, not a view) of the
  // visible pixels read from inSource with this image's layout; kind 3 gives shared storage,
  // anything else copy-on-write. Nothing happens without a source. inSpare, copy-on-write storage
  // no image holds any more, takes the copy instead of new storage when it is of the copy's size.
  void CompactCopy(const ImageData* inSource, int inKind, Allocator* inAllocator = nullptr,
                   ImageData* inSpare = nullptr);
  // New copy-on-write storage of the size and format (0: keep the format); the old pixels are not
  // kept. False, and nothing changes, when size and format already match.
  bool Allocate(uint32_t inWidth, uint32_t inHeight, int32_t inFormat = 0);
  // Assignment that never leaves this image aliasing caller-owned or shared pixels. The copy goes
  // into this image's own pixels when it alone holds them and they are of the copy's size.
  void AssignDetached(const Image& inOther);
  // Every visible pixel byte to 0.
  void Clear();
  // Every n-th pixel of every n-th row of plane 0, in the same format; the empty image for n < 1.
  Image Subsample(int inFactor) const;

  // Remaps every colour channel: normalised value v becomes (v - offset) x scale, clamped to 0..1
  // for integer formats. Alpha is never changed. A format it does not handle is a programming error.
  void ApplyRange(double inOffset, double inScale);

  // Separable medians in place (library vek_gfx_filters): a median along each row, then down each
  // column. MedianFilter3p3 takes "UInt8" and "Float32", MedianFilter5p5 also "UInt16" (as signed
  // 16-bit values with inSigned16). Floats order NaN above every number. True when done or when
  // the image is smaller than the window (untouched); false for another format or when no scratch
  // could be had (untouched).
  bool MedianFilter3p3();
  bool MedianFilter5p5(bool inSigned16);

  // Resampling to another size (library vek_gfx_source), inFilter as the resize source takes it (1
  // bilinear, 2 area average, else nearest). False when the size is already that; otherwise true,
  // the image resampled, or the empty image when it is invalid or a size is not positive.
  bool Resize(int inWidth, int inHeight, int inFilter);

  // YUV conversions (library vek_gfx_colour). ConvertYUVRegion converts the region (inX0, inY0) to
  // (inX1, inY1), exclusive, of this YUV image, every inStep-th pixel of every inStep-th row, into
  // pixels of class P at inDst with inDstStride bytes per row; P is one of the sixteen RGB, RGBA,
  // BGR, BGRA (8-bit, 16-bit, float), grey (UInt8, UInt16, Float32) and RGB565 classes. False, with
  // nothing written, for an odd X0 or X1, an odd Y0 or Y1 of a YV12, NV12, I420 or I422 source, a
  // source that is not YUV, a step below 1 or a region outside the image. Rows are spread over the
  // worker pool when it is free.
  template <class P>
  bool ConvertYUVRegion(void* inDst, int inDstStride, int inX0, int inY0, int inX1, int inY1, int inStep) const;
  // Renders inSrc into ioDst in packed 8-bit "YUV" (an empty ioDst first takes inSrc's size), rows
  // spread over the worker pool. False when ioDst is not packed YUV or inSrc's type has no
  // conversion into it.
  static bool ConvertToPackedYUV(const Image& inSrc, Image& ioDst);
  // The region copy when this image or ioDst is in a YUV format: destination pixel (j, i) from
  // source pixel (inX + j * inStep, inY + i * inStep); ioDst keeps its size and format. The region
  // ends on an even column and row inside the source. Identical whole images are one block copy; a
  // YUV source goes to packed RGB and grey through ConvertYUVRegion or to a YUV destination through
  // CopyRegionYUVToYUV; any other source is rendered to packed "YUV" first. False, with ioDst's
  // pixels unchanged, for a step below 1, a start outside the source, an empty destination or
  // region, or a pair of formats without a road.
  bool CopyRegionYUV(Image& ioDst, int inX, int inY, int inStep) const;
  // Copies the samples of the region (inX0, inY0) to (inX1, inY1), exclusive, every inStep-th pixel
  // of every inStep-th row, between two YUV images. Chroma is point-sampled: a destination sample
  // shared by two columns holds the right pixel's chroma, one shared by a 2 x 2 block the
  // bottom-right pixel's. No more of ioDst is written than the region can fill. False when a
  // format is not YUV or the region does not lie in the source.
  bool CopyRegionYUVToYUV(Image& ioDst, int inX0, int inY0, int inX1, int inY1, int inStep) const;

  // Fills (library vek_gfx_draw), for the nineteen packed types of the drawing path; other formats
  // stay as they are. The rectangle (none: the whole image) is clipped to the image. Integer
  // channels are clamped to 0..1; single-channel grey takes green, float formats store unclamped.
  void FillRect(const Colour& inColour, const Rect* inRect = nullptr);
  void FillRect(float inRed, float inGreen, float inBlue, float inAlpha, const Rect* inRect = nullptr);
  // A checkerboard of 16 x 16 cells counted from the rectangle's top-left corner: dark grey (64 of
  // 255) where the cell's row and column have the same parity, light grey (192) elsewhere; opaque.
  void FillChecker(const Rect* inRect = nullptr);
  // Solid one-pixel lines (no blending), each segment clipped to the image; formats without a
  // pixel value draw nothing. Single-channel grey takes the colour's red.
  void DrawLines(const Rect* inSegments, int inCount, const Colour& inColour);

  // Drawing (library vek_gfx_draw). DrawInto clips both rectangles to their images (each moving
  // the other in proportion) and blits with BlitImageRect's flags; flag 0x100 draws this image's
  // drop shadow (RGBA only: black with a quarter of the alpha) instead. True when something was
  // drawn.
  bool DrawInto(const Rect& inSourceRect, Image& ioDest, const Rect& inDestRect, int inFlags) const;
  // DrawInto with the destination rectangle limited to inClip first; the source follows in
  // proportion and keeps at least one pixel along each axis.
  bool DrawIntoClipped(const Rect& inSourceRect, Image& ioDest, const Rect& inDestRect, const Rect& inClip,
                       int inFlags) const;

  // Format conversion (library vek_gfx_draw). ConvertInto replaces ioDest by a new image of
  // inFormat holding this image, every inFactor-th pixel of every inFactor-th row (sizes divided by
  // the factor; YUV layouts other than packed "YUV" get even sizes). False, with ioDest unchanged,
  // when the conversion or the new storage fails. Encoded images are decoded instead (factor 1 only).
  bool ConvertInto(Image& ioDest, int32_t inFormat, uint32_t inFactor) const;
  // ConvertInto, but into ioDest's own pixels when ioDest alone holds copy-on-write storage of the
  // new image's size (HoldsStorageAlone), so a stream of frames converted into one kept image
  // allocates nothing. A failure may leave ioDest's pixels written.
  bool ConvertIntoReusing(Image& ioDest, int32_t inFormat, uint32_t inFactor) const;
  // Copies the region starting at (inX, inY) into ioDest, destination pixel (i, j) from source
  // pixel (inX + i * step, inY + j * step), as far as both images reach; ioDest keeps its size and
  // format. inFormat (0: ioDest's) only decides whether rows may be copied as they are. Rows are
  // spread over the worker pool when it is free. False when a row could not be converted (rows
  // converted before stay written).
  bool CopyRegion(Image& ioDest, int inX, int inY, int32_t inFormat, int inStep) const;

  // Draws inSource into this image with its first pixel at (inX, inY), copied or blended by
  // inMode (a RenderMode), rows spread over the worker pool when inThreaded and the pool is free
  // (library vek_gfx_source). An invalid image first becomes one of the source's size and format;
  // a source without format clears the image; a "YV12" or "I420" image is drawn through packed
  // "YUV" and comes back with even sizes. The keep-going callback is asked after every row of
  // every band; false ends that band. Source and callback are consumed.
  void Render(std::unique_ptr<ImageSource> inSource, int inX, int inY, int inMode, bool inThreaded,
              std::unique_ptr<VirtualCallback<bool>> inKeepGoing = nullptr);

  // Conversion and fitting for a consumer's layout (library vek_gfx_source, ImageFitting.cpp).
  // None of them reports an error: each completes or leaves the image as it was.
  //
  // ConvertTo converts in place to inFormat. With inKeepAlpha, an "RGBA" or "BGRA" image whose
  // alpha is marked invalid going to "RGBA" or "BGRA" first gets alpha 255 (the flag keeps its
  // value). A failed conversion keeps the old format and pixels.
  void ConvertTo(int32_t inFormat, bool inKeepAlpha);
  // ConvertTo with the target's format, keeping alpha when the target has valid alpha.
  void ConvertToFormatOf(const ImageDescriptor& inTarget);
  // Converts to the target's format; an image with valid alpha is merged onto inBackdrop on the
  // way (before the conversion when the target has no valid alpha, after it when it has).
  void FlattenOnto(const ImageDescriptor& inTarget, const Image& inBackdrop);
  // Per-pixel merge with the top-left of inBackdrop into new pixels of this image's layout; both
  // "RGBA" or "BGRA" in either order, the backdrop at least this image's size, else nothing
  // happens. Keeping alpha: alpha 0 shows the backdrop colour (alpha 0), any other alpha the image.
  // Otherwise colour = d + ((c - d) x a >> 8) and alpha 255.
  void MergeBackdrop(const Image& inBackdrop, bool inKeepAlpha);
  // Fits to the target's size and converts to its format, the cheaper order first (resizing first
  // when the target has fewer pixels). The image's own pixel aspect gives its shape.
  void ConformTo(const ImageDescriptor& inTarget, bool inSmooth, bool inKeepAspect, bool inCrop);
  // Resamples to square pixels, within the maximum sizes when they are positive; nothing happens
  // when the pixel aspect is within 0.001 of 1.
  void NormalisePixelAspect(int inMaxWidth, int inMaxHeight);
  // This "RGBA" or "RGB" image into an "RGBA" ioDestination ("BGRA" or "BGR" into "BGRA") of its
  // size with alpha 255, rows spread over the worker pool; any other image is simply assigned.
  void MakeAlphaOpaque(Image& ioDestination) const;

private:
  void TakeData(ImageData* inData);
  // The layout ConvertInto gives its new image; false when it has no pixels.
  bool ConvertedDescriptor(int32_t inFormat, uint32_t inFactor, ImageDescriptor& outDescriptor) const;

  ImageDescriptor mDescriptor;
  int32_t mBytesPerPixel = 0;
  ImageData* mData = nullptr;
  bool mView = false;
};

}  // namespace vek::gfx
