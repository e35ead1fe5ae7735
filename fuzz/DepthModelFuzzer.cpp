// Any bytes as one of the depth models' files, the first byte choosing which: a read either fails
// or gives a model that runs on a small frame.
#include "unit_webcam_service/playtime/depth/estimation/ColourDepthTable.h"
#include "unit_webcam_service/playtime/depth/estimation/EigenDepth.h"
#include "unit_webcam_service/playtime/depth/estimation/FeatureModel.h"
#include "unit_webcam_service/playtime/depth/estimation/ZenLinear.h"
#include "unit_webcam_service/playtime/depth/estimation/ZenNN.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

vek::gfx::Image Frame() {
  vek::gfx::Image frame(32, 24, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < 24; ++y)
    for (int i = 0; i < 96; ++i) frame.GetWritableRow(y)[i] = uint8_t(i * 7 + y * 13);
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  if (inSize < 1) return 0;
  std::vector<uint8_t> bytes(inData + 1, inData + inSize);
  FILE* stream = fmemopen(bytes.empty() ? nullptr : bytes.data(), bytes.size(), "rb");
  if (stream == nullptr) return 0;
  vek::gfx::Image out;
  switch (inData[0] % 5) {
    case 0: {
      vek::gfx::ZenLinear model;
      if (model.Read(stream)) model.Process(Frame(), out);
      break;
    }
    case 1: {
      vek::gfx::ZenNN model;
      if (model.Read(stream)) model.Process(Frame(), out);
      break;
    }
    case 2: {
      vek::gfx::EigenDepthModel model;
      if (vek::gfx::ReadEigenDepthModel(stream, model)) vek::gfx::EstimateEigenDepth(model, Frame(), out, 250);
      break;
    }
    case 3: {
      vek::gfx::ColourDepthTable table;
      vek::gfx::ReadColourDepthTable(stream, table);
      break;
    }
    default: {
      vek::gfx::FeatureModel model;
      if (model.Read(stream)) {
        std::vector<double> values;
        model.Evaluate({}, values);
        model.Predict(Frame(), out);
      }
      break;
    }
  }
  std::fclose(stream);
  return 0;
}
