// A learned depth model read from a file (neural or linear): one named feature vector of a frame
// mapped to a 24 x 16 depth image.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/depth/estimation/ImageFeatures.h"

#include "vek/MBString.h"
#include "vek/Path.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace vek::gfx {

class ZenGen {
public:
  virtual ~ZenGen() = default;
  // False, out untouched, when the model has no extractor; otherwise true after writing out.
  virtual bool Process(const Image& inFrame, Image& ioOut) = 0;
  // The model at the path, the network kind tried first; null when neither kind reads.
  static std::unique_ptr<ZenGen> Load(const vek::Path& inPath);

protected:
  // The magic, then the feature name up to its zero byte (at most 255 bytes, ending before the
  // stream does), looked up in the registry; false for another magic or an unknown name.
  static bool ReadHeader(FILE* inStream, const char* inMagic, vek::MBString& outName, ImageFeatureFunc& outFunction,
                         int32_t& outCount);
};

// Both kinds give this many values, read as a 24 x 16 image row by row.
inline constexpr int kZenOutputWidth = 24;
inline constexpr int kZenOutputHeight = 16;
inline constexpr int kZenOutputCount = kZenOutputWidth * kZenOutputHeight;

// The values stretched to 0..255 in a 24 x 16 "UInt8" image: out itself when it is not a valid
// image, otherwise scaled into out's size and format. False (out untouched) unless there are 384.
bool VectorToImage(const std::vector<float>& inValues, Image& ioOut);
bool VectorToImage(const std::vector<double>& inValues, Image& ioOut);

}  // namespace vek::gfx
