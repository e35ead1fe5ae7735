// Makes every superpixel label one connected region: each label's largest piece keeps it, and each
// smaller piece takes the label of its most similar-coloured labelled neighbour (pieces that never
// meet a labelled neighbour keep their own). With the "or big" modes a piece larger than
// inBigComponentSize keeps its label as well.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>

namespace vek::gfx {

// ioLabels: "UInt16" labels below inSegmentCount, rewritten in place; inImage: the 3-byte picture of
// the same size; ioPieceIndex: "Int32" scratch of that size, (re)allocated here and kept by the
// caller. inMode is a ConnectivityMode; 0 or an unknown mode does nothing. False, with the labels
// unchanged, when the sizes disagree or storage for the pieces cannot be had.
bool enforceConnection(Image& ioLabels, int inSegmentCount, int inMode, int inBigComponentSize,
                       const ImageView<vekBGR>& inImage, Image& ioPieceIndex);

}  // namespace vek::gfx
