#include "unit_webcam_service/playtime/depth/estimation/ZenLinear.h"

#include "unit_webcam_service/playtime/learning/linalg/LearningStreams.h"

#include "vek/ProfileScope.h"
#include "vek/VirtualCallback.h"
#include "vek/WorkerPool.h"

#include <algorithm>

namespace vek::gfx {

namespace {

// inCount float32 values, refused when the stream cannot hold them or ends early.
bool ReadFloats(FILE* inStream, int64_t inCount, std::vector<float>& outValues) {
  const int64_t remaining = learning::RemainingBytes(inStream);
  if (inCount < 0 || (remaining >= 0 && inCount * 4 > remaining)) return false;
  outValues.resize(size_t(inCount));
  return inCount == 0 || std::fread(outValues.data(), 4, size_t(inCount), inStream) == size_t(inCount);
}

}  // namespace

ZenLinear::ZenLinear() { RegisterImageFeatures(); }

bool ZenLinear::Read(FILE* inStream) {
  int32_t count = 0;
  if (!ReadHeader(inStream, "ZENGL", mName, mFunction, count)) return false;
  int32_t means = 0, offsets = 0, rows = 0, columns = 0;
  if (!learning::ReadInt32(inStream, means) || !learning::ReadInt32(inStream, offsets)) return false;
  if (means <= 0 || means != count || offsets != kZenOutputCount) return false;
  if (!ReadFloats(inStream, means, mMean) || !ReadFloats(inStream, offsets, mOffset)) return false;
  if (!learning::ReadInt32(inStream, rows) || !learning::ReadInt32(inStream, columns)) return false;
  if (rows != means || columns != kZenOutputCount) return false;
  if (!ReadFloats(inStream, int64_t(rows) * columns, mMatrix)) return false;
  mRows = rows;
  mColumns = columns;
  return true;
}

void ZenLinear::TransformJobData::Run(int inWorker) {
  float* accumulator = mAccumulators[size_t(inWorker)].data();
  const int rows = int(mCentred->size());
  const int columns = mColumns;
  for (;;) {
    const int k = mNextRow.fetch_add(1, std::memory_order_relaxed);
    if (k >= rows) break;
    const float value = (*mCentred)[size_t(k)];
    const float* row = mMatrix + size_t(k) * size_t(columns);
    for (int j = 0; j < columns; ++j) accumulator[j] += value * row[j];
  }
}

void ZenLinear::ZenTransform(const std::vector<float>& inCentred, std::vector<float>& outValues) const {
  outValues.assign(size_t(mColumns), 0.0f);
  TransformJobData job;
  job.mMatrix = mMatrix.data();
  job.mColumns = mColumns;
  job.mCentred = &inCentred;
  const int workers = WorkerPool::Acquire();
  bool ran = false;
  if (workers >= 2) {
    job.mAccumulators.assign(size_t(workers), std::vector<float>(size_t(mColumns), 0.0f));
    if (auto callback = NewMemberCallback1Arg(&job, &TransformJobData::Run)) {
      WorkerPool::Run(std::move(callback), true);
      ran = true;
    }
  }
  if (!ran) {
    if (workers > 0) WorkerPool::Release();
    job.mAccumulators.assign(1, std::vector<float>(size_t(mColumns), 0.0f));
    job.Run(0);
  }
  for (const std::vector<float>& accumulator : job.mAccumulators) {
    for (int j = 0; j < mColumns; ++j) outValues[size_t(j)] += accumulator[size_t(j)];
  }
}

bool ZenLinear::Process(const Image& inFrame, Image& ioOut) {
  ProfileScope scope("ZenGen::ZenLinear::Process");
  if (!mFunction) return false;
  std::vector<double> features;
  {
    ProfileScope feature("CalcFeatureFunc");
    mFunction(inFrame, features);
  }
  if (features.size() < mMean.size()) return false;
  std::vector<float> centred(mMean.size());
  for (size_t i = 0; i < centred.size(); ++i) centred[i] = float(features[i]) - mMean[i];
  std::vector<float> values;
  {
    ProfileScope transform("ZenTransform");
    ZenTransform(centred, values);
  }
  for (size_t j = 0; j < values.size(); ++j) values[j] += mOffset[j];
  ProfileScope image("VectorToImage");
  return VectorToImage(values, ioOut);
}

}  // namespace vek::gfx
