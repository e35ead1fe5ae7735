#include "unit_webcam_service/playtime/depth/estimation/FeatureModel.h"

#include "unit_webcam_service/playtime/learning/clusters/KMeans.h"
#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"
#include "unit_webcam_service/playtime/learning/linalg/Matrix.h"
#include "unit_webcam_service/playtime/learning/clusters/VectorTransform.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace vek::gfx {

namespace {

constexpr int32_t kMaxNameBytes = 255;

}  // namespace

struct FeatureModel::State {
  std::string mName;
  ImageFeatureFunc mFunction = nullptr;
  int32_t mCount = 0;
  bool mFullFrame = false;
  int32_t mReserved = 0;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  int32_t mNeighbours = 1;
  int32_t mSquared = 0;
  vek::VectorTransform mInput;
  vek::VectorTransform mOutput;
  std::unique_ptr<vek::KMeans> mClusters;
  std::vector<vek::VectorTransform> mLocal;
  vek::Matrix mMatrix;

  // Every stage reads exactly what the one before gives, and the result covers the image.
  bool SizesChain() const {
    const int between = mInput.GetOutputSize(), into = mOutput.GetInputSize();
    if (mWidth <= 0 || mHeight <= 0 || int64_t(mWidth) * mHeight > mOutput.GetOutputSize()) return false;
    if (mClusters) {
      if (mClusters->GetDimension() != between) return false;
      for (const vek::VectorTransform& local : mLocal) {
        if (local.GetInputSize() != between || local.GetOutputSize() != into) return false;
      }
      return true;
    }
    return mMatrix.Columns() == between && mMatrix.Rows() == into;
  }
};

FeatureModel::FeatureModel() : mState(std::make_unique<State>()) { RegisterImageFeatures(); }

FeatureModel::~FeatureModel() = default;

void FeatureModel::Reset() { *mState = State(); }

bool FeatureModel::Load(const vek::Path& inPath) {
  FILE* file = inPath.Open("rb");
  if (!file) return false;
  const bool read = Read(file);
  std::fclose(file);
  return read;
}

bool FeatureModel::Read(FILE* inStream) {
  char magic[4];
  if (std::fread(magic, 1, 4, inStream) != 4 || std::memcmp(magic, "dffs", 4) != 0) return false;
  Reset();
  State& s = *mState;
  int32_t length = 0;
  if (!learning::ReadInt32(inStream, length) || length < 0 || length > kMaxNameBytes) return false;
  s.mName.resize(size_t(length));
  if (length > 0 && std::fread(s.mName.data(), 1, size_t(length), inStream) != size_t(length)) return false;
  if (!learning::ReadInt32(inStream, s.mReserved) || !learning::ReadInt32(inStream, s.mWidth) ||
      !learning::ReadInt32(inStream, s.mHeight) || !learning::ReadInt32(inStream, s.mNeighbours) ||
      !learning::ReadInt32(inStream, s.mSquared))
    return false;
  if (!s.mInput.Read(inStream) || !s.mOutput.Read(inStream)) return false;
  int32_t clusters = 0;
  if (!learning::ReadInt32(inStream, clusters) || clusters < 0) return false;
  s.mFunction = LookupImageFeature(s.mName, &s.mCount, &s.mFullFrame);
  if (clusters != 0) {
    s.mClusters = vek::CreateKMeans(inStream);
    if (!s.mClusters) return false;
    // Transforms are kept only as they arrive, so a count the file cannot back costs nothing.
    for (int32_t i = 0; i < clusters; ++i) {
      vek::VectorTransform local;
      if (!local.Read(inStream)) return false;
      s.mLocal.push_back(std::move(local));
    }
  } else if (!s.mMatrix.Read(inStream)) {
    return false;
  }
  return s.SizesChain();
}

void FeatureModel::SetOptions(int inNeighbours, int inSquared) {
  mState->mNeighbours = inNeighbours;
  mState->mSquared = inSquared;
}

bool FeatureModel::Evaluate(const std::vector<double>& inFeatures, std::vector<double>& outValues) const {
  const State& s = *mState;
  std::vector<double> v;
  if (!s.mInput.Apply(inFeatures, v)) {
    // A short vector reads as zeros past its end.
    std::vector<double> padded(inFeatures);
    padded.resize(size_t(s.mInput.GetInputSize()), 0.0);
    s.mInput.Apply(padded, v);
  }
  std::vector<double> accumulated;
  if (s.mClusters) {
    accumulated.assign(size_t(s.mOutput.GetInputSize()), 0.0);
    std::vector<vek::Clusterer::Neighbour> nearest;
    // Entries past the cluster count stay unfilled and are skipped, so the list need not be longer.
    const int neighbours = std::min(s.mNeighbours, s.mClusters->GetClusterCount());
    if (v.size() >= size_t(s.mClusters->GetDimension())) s.mClusters->FindNearestK(v.data(), &nearest, neighbours);
    double sum = 0.0;
    std::vector<double> local;
    for (const vek::Clusterer::Neighbour& entry : nearest) {
      const double d = entry.mDistance;
      if (!(d < 1e10) || entry.mIndex < 0 || size_t(entry.mIndex) >= s.mLocal.size()) continue;
      const double weight = s.mSquared != 0 ? 1.0 / (d * d + 0.01) : 1.0 / (d + 0.01);
      if (!s.mLocal[size_t(entry.mIndex)].Apply(v, local)) continue;
      for (size_t i = 0; i < accumulated.size() && i < local.size(); ++i) accumulated[i] += weight * local[i];
      sum += weight;
    }
    if (sum > 0.0) {
      const double scale = 1.0 / sum;
      for (double& value : accumulated) value *= scale;
    }
  } else if (v.size() >= size_t(std::max(0, s.mMatrix.Columns()))) {
    s.mMatrix.MultiplyVector(v, accumulated);
  }
  accumulated.resize(size_t(s.mOutput.GetInputSize()), 0.0);
  s.mOutput.Apply(accumulated, outValues);
  return true;
}

bool FeatureModel::Predict(const Image& inImage, Image& ioOut) {
  const State& s = *mState;
  if (!s.mFunction) return false;
  std::vector<double> features, result;
  s.mFunction(inImage, features);
  Evaluate(features, result);
  const size_t n = size_t(s.mWidth) * size_t(s.mHeight);
  ioOut.Allocate(uint32_t(s.mWidth), uint32_t(s.mHeight), PixelFormat_UInt8);
  if (!ioOut.IsValid() || result.size() < n) return true;
  double minimum = std::numeric_limits<double>::max(), maximum = std::numeric_limits<double>::lowest();
  for (size_t i = 0; i < n; ++i) {
    minimum = std::min(minimum, result[i]);
    maximum = std::max(maximum, result[i]);
  }
  const double scale = maximum == minimum ? 255.5 : 255.5 / (maximum - minimum);
  for (int y = 0; y < s.mHeight; ++y) {
    uint8_t* row = ioOut.GetWritableRow(y);
    for (int x = 0; x < s.mWidth; ++x) {
      const double value = (result[size_t(y) * size_t(s.mWidth) + size_t(x)] - minimum) * scale;
      row[x] = value > 0.0 ? uint8_t(std::min(value, 255.0)) : 0;
    }
  }
  return true;
}

bool FeatureModel::WantsFullFrame() const { return mState->mFunction != nullptr && mState->mFullFrame; }

}  // namespace vek::gfx
