// The network ZenGen model ("ZENGN"): a feature transform, a network and a depth transform.
#pragma once

#include "unit_webcam_service/playtime/depth/estimation/ZenGen.h"
#include "unit_webcam_service/playtime/learning/networks/NNet.h"
#include "unit_webcam_service/playtime/learning/clusters/VectorTransform.h"

namespace vek::gfx {

class ZenNN : public ZenGen {
public:
  ZenNN();

  // From the stream's position; refuses a chain of transforms and network that does not lead from
  // the extractor's values to 384 outputs.
  bool Read(FILE* inStream);
  bool Process(const Image& inFrame, Image& ioOut) override;

private:
  ImageFeatureFunc mFunction = nullptr;
  vek::MBString mName;
  vek::VectorTransform mFeatureTransform;
  vek::VectorTransform mDepthTransform;
  std::unique_ptr<vek::NNet> mNetwork;
};

}  // namespace vek::gfx
