// A learned depth model read from a file (neural or linear).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/Path.h"

#include <memory>

namespace vek::gfx {

class ZenGen {
public:
  virtual ~ZenGen() = default;
  // False, out untouched, when the model has no extractor.
  virtual bool Process(const Image& inFrame, Image& ioOut) = 0;
  // The model at the path, or null when neither kind reads.
  static std::unique_ptr<ZenGen> Load(const vek::Path& inPath);
};

}  // namespace vek::gfx
