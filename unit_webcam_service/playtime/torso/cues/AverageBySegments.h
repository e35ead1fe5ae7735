// Per-segment averaging of an 8-bit image over a superpixel segmentation.
#pragma once

namespace vek::gfx {

class Image;
class Segmentation;

// Replaces every pixel by the integer mean of its segment (the segment's sum over its recorded
// pixel count; 0 for a segment without pixels). Pixels outside every segment keep their value; an
// image of another size than the label image, or not 1 byte per pixel, is left as it is.
void AverageBySegments(Image& ioImage, Segmentation& inSegmentation);

}  // namespace vek::gfx
