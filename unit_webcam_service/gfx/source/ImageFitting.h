// Bringing an image into the layout a consumer asks for: its size (stretched, letterboxed with the
// aspect kept, or cropped to fill), its format, square pixels, and the checkerboard backdrop that
// frames with alpha are flattened onto when the output carries none. The image members of the same
// subject are declared in Image.h.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/source/ImageSource.h"

#include "vek/Colour.h"

namespace vek::gfx {

// The chain (image, crop, resize) that yields inImage fitted to inTarget's size. With inKeepAspect
// the shape is kept: inCrop cuts the excess columns or rows (centred), otherwise the size along
// one axis shrinks (nothing pads it). inSourceAspect (display aspect), when above 1e-6, replaces
// the image's own. Smoothing (area average) is used only when both sizes shrink; else bilinear.
// outChanged tells whether the chain does more than read the image. Null when the image or target
// is not valid, or the margins or the resize cannot be made: a failed fit.
ImageSourcePtr ResizeImageSourceToFit(const Image& inImage, const ImageDescriptor& inTarget, bool inSmooth,
                                      bool inKeepAspect, bool inCrop, double inSourceAspect, bool* outChanged);

// Replaces ioImage by the fitted one (compact, pixel aspect 1, flags kept) when the fit changes
// anything; a failed fit leaves it.
void ResizeImageToFit(Image& ioImage, const ImageDescriptor& inTarget, bool inSmooth, bool inKeepAspect, bool inCrop,
                      double inSourceAspect);

// Renders the fitted chain into ioTarget at (0, 0), converting into its format; rows spread over
// the worker pool when it is free. False when the target is not valid or the fit failed.
bool FitImageInto(const Image& inImage, Image& ioTarget, bool inSmooth, bool inKeepAspect, bool inCrop,
                  double inSourceAspect);

// A new compact "RGBA" image of alternating cells, inFirst in the top-left cell. Cell sizes below 1
// are taken as 1. The empty image when the pixels cannot be allocated.
Image MakeCheckerImage(int inWidth, int inHeight, int inCellWidth, int inCellHeight, const Colour& inFirst,
                       const Colour& inSecond);

// inImage merged onto inBackdrop as Image::MergeBackdrop merges it, into ioMerged, whose storage is
// drawn into when it already has the image's layout and is its own, so a caller that keeps it from
// frame to frame allocates nothing. False, with ioMerged unchanged, where MergeBackdrop leaves the
// image as it is.
bool MergeBackdropInto(const Image& inImage, const Image& inBackdrop, bool inKeepAlpha, Image& ioMerged);

// A copy of inSource with another format, size or stride (each 0: unchanged), drawn with DrawInto
// and inFlags. All four 0 gives a handle to the same pixels; a failed drawing the empty image.
Image RedrawImage(const Image& inSource, int inFormat, int inWidth, int inHeight, int inStride, int inFlags);

}  // namespace vek::gfx
