#include "unit_webcam_service/playtime/depth/estimation/ZenNN.h"

#include "vek/ProfileScope.h"

namespace vek::gfx {

ZenNN::ZenNN() { RegisterImageFeatures(); }

bool ZenNN::Read(FILE* inStream) {
  int32_t count = 0;
  if (!ReadHeader(inStream, "ZENGN", mName, mFunction, count)) return false;
  if (!mFeatureTransform.Read(inStream) || !mDepthTransform.Read(inStream)) return false;
  mNetwork.reset();
  mNetwork = vek::NNet::Read(inStream);
  if (!mNetwork) return false;
  // Each stage must find the values it reads in what the one before gives, and the last must give
  // one value per pixel of the depth image.
  return mFeatureTransform.GetInputSize() <= count &&
         mNetwork->GetNumInputs() <= mFeatureTransform.GetOutputSize() &&
         mDepthTransform.GetInputSize() <= mNetwork->GetNumOutputs() &&
         mDepthTransform.GetOutputSize() == kZenOutputCount;
}

bool ZenNN::Process(const Image& inFrame, Image& ioOut) {
  ProfileScope scope("ZenGen::ZenNN::Process");
  if (!mFunction || !mNetwork) return false;
  std::vector<double> features, transformed, network, depth;
  {
    ProfileScope feature("CalcFeatureFunc");
    mFunction(inFrame, features);
  }
  {
    ProfileScope transform("FeatureTransform");
    if (!mFeatureTransform.Apply(features, transformed)) return false;
  }
  {
    ProfileScope analyze("NNetAnalyze");
    mNetwork->Analyze(transformed, network);
  }
  {
    ProfileScope transform("DepthTransform");
    if (!mDepthTransform.Apply(network, depth)) return false;
  }
  ProfileScope image("VectorToImage");
  return VectorToImage(depth, ioOut);
}

}  // namespace vek::gfx
