// Video formats as the kernel-streaming and DirectShow records describe them, turned into image
// descriptors; and the frame shapes of television standards and of packed stereo frames.
#pragma once

#include "unit_webcam_service/gfx/image/ImageDescriptor.h"

#include "platform/ks/KsMedia.h"

namespace vek::gfx {

// Pixel format of a kernel-streaming video format ("Unknown" unless the major format is video).
// outAlphaValid (optional) tells whether a 32-bit format carries real alpha.
int32_t PixelFormatFromSubtype(const platform::ks::KSDATAFORMAT& inFormat, bool* outAlphaValid);

// Fills the descriptor from a KSDATAFORMAT followed by its VIDEOINFOHEADER (FormatSize must cover
// both) and tells whether the result is valid.
bool DescribeVideoInfo(ImageDescriptor& ioDescriptor, const platform::ks::KSDATAFORMAT* inFormat,
                       double inPixelAspect);

// Pixel format of a DirectShow media type; "Unknown" without a type or for a non-video type.
int32_t PixelFormatFromVideoSubtype(const platform::ks::AM_MEDIA_TYPE* inMediaType);

// Fills the descriptor from a DirectShow media type with a VIDEOINFOHEADER or VIDEOINFOHEADER2
// format block and tells whether the result is valid.
bool DescribeVideoType(ImageDescriptor& ioDescriptor, const platform::ks::AM_MEDIA_TYPE* inMediaType,
                       double inPixelAspect);

// Pixel format of a video media type by its subtype ("Unknown" for a non-video type or another
// subtype, MJPG included as "JPEG"); outAlphaValid is set only for ARGB32.
int32_t PixelFormatFromMediaType(const platform::ks::AM_MEDIA_TYPE& inMediaType, bool& outAlphaValid);

// Fills the descriptor from a video media type with a VIDEOINFOHEADER (from 88 bytes) or
// VIDEOINFOHEADER2 (from 112 bytes) block: size from the bitmap cropped by a target rectangle at the
// origin, pixel aspect from the picture aspect (else inDefaultAspect; 12/11 for CIF and QCIF when the
// default is 0), bottom-up flag, stride (32-bit aligned rows; luma row for the planar formats; the
// image size for MJPG). Sizes the stride cannot hold (negative widths, heights of -2^31, rows or
// images beyond 2^31 bytes) give an invalid descriptor. Returns whether the descriptor is valid.
bool DescribeVideoMediaType(ImageDescriptor& ioDescriptor, const platform::ks::AM_MEDIA_TYPE& inMediaType,
                            double inDefaultAspect);

// The PixelAspectCode of a standard television frame shape; 0 and not found when none matches.
int32_t PixelAspectForShape(int inWidth, int inHeight, bool* outFound);

// Whether the frame has a television shape as one view, as two views side by side (x divisor 2)
// or as two views one above the other (y divisor 2). The divisors stay 1 when nothing matches.
bool DetectFramePacking(int inWidth, int inHeight, int* outXDivisor, int* outYDivisor, bool* outFound);

}  // namespace vek::gfx
