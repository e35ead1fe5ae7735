// Model streams for the network's tests and benchmark, laid out from the record format and weight
// layouts as written down for the stream (not from the reader): the 32 convolutions in network order
// with small deterministic int8 weights, and the same model as floats (w / 2^shift).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace vek::testing {

struct ConvSpec {
  int mKernel, mStride, mSame, mInputs, mOutputs, mShift, mReLU, mDirect, mAccShift;
};

// The records of the network, in stream order.
inline std::vector<ConvSpec> SqueezeNetSpecs() {
  std::vector<ConvSpec> specs = {{3, 2, 0, 3, 64, 0, 1, 0, 7}};
  const int fires[8][3] = {{64, 16, 64},   {128, 16, 64},  {128, 32, 128}, {256, 32, 128},
                           {256, 48, 192}, {384, 48, 192}, {384, 64, 256}, {512, 64, 256}};
  for (const auto& f : fires) {
    specs.push_back({1, 1, 0, f[0], f[1], 0, 1, 1, 7});
    specs.push_back({1, 1, 0, f[1], f[2], 0, 1, 1, 7});
    specs.push_back({3, 1, 1, f[1], f[2], 0, 1, 1, 8});
  }
  specs.push_back({5, 1, 1, 512, 64, 0, 1, 1, 8});
  specs.push_back({1, 1, 1, 64, 64, 0, 1, 1, 7});
  specs.push_back({4, 1, 1, 64, 64, 1, 0, 1, 6});
  specs.push_back({1, 1, 1, 256, 64, 0, 0, 1, 7});
  specs.push_back({4, 1, 1, 64, 16, 1, 0, 1, 6});
  specs.push_back({1, 1, 1, 128, 16, 0, 0, 1, 7});
  specs.push_back({1, 1, 1, 16, 1, 0, 0, 1, 5});
  return specs;
}

// Patch length: kernel area times inputs, over 4 per upsampling step, rounded up to 4.
inline int PatchLength(const ConvSpec& inSpec) {
  return (((inSpec.mKernel * inSpec.mKernel * inSpec.mInputs) >> (2 * inSpec.mShift)) + 3) / 4 * 4;
}

// Logical weights w(phase, oc, j) (one phase unless upsampling) and biases in accumulator units.
struct ConvWeights {
  std::vector<int8_t> mWeights;  // [phase][oc][j], j < P (zero past the real positions)
  std::vector<int32_t> mBias;
};

inline ConvWeights RandomWeights(const ConvSpec& inSpec, std::mt19937& ioRandom, double inGain = 1.0) {
  const int p = PatchLength(inSpec);
  const int phases = inSpec.mShift ? 4 : 1;
  const int real = inSpec.mShift ? 4 * inSpec.mInputs : inSpec.mKernel * inSpec.mKernel * inSpec.mInputs;
  // Uniform weights whose spread keeps the activations' size from layer to layer.
  const double unit = double(1 << inSpec.mAccShift);
  const double limit = std::min(127.0, inGain * unit * std::sqrt(3.0 * 2.0 / real));
  ConvWeights w;
  w.mWeights.assign(size_t(phases) * inSpec.mOutputs * p, 0);
  for (int ph = 0; ph < phases; ++ph)
    for (int oc = 0; oc < inSpec.mOutputs; ++oc)
      for (int j = 0; j < real; ++j) {
        const double u = double(ioRandom() % 20001) / 10000.0 - 1.0;
        w.mWeights[(size_t(ph) * inSpec.mOutputs + oc) * p + j] = int8_t(std::lround(u * limit));
      }
  for (int oc = 0; oc < inSpec.mOutputs; ++oc) {
    const double u = double(ioRandom() % 20001) / 10000.0 - 1.0;
    w.mBias.push_back(int32_t(std::lround(u * 0.2 * 256.0 * unit)));
  }
  return w;
}

inline void PutInt(std::vector<uint8_t>& ioOut, int32_t inValue) {
  uint8_t b[4];
  std::memcpy(b, &inValue, 4);
  ioOut.insert(ioOut.end(), b, b + 4);
}
inline void PutFloat(std::vector<uint8_t>& ioOut, float inValue) {
  uint8_t b[4];
  std::memcpy(b, &inValue, 4);
  ioOut.insert(ioOut.end(), b, b + 4);
}

// Element offset of w(phase, oc, j) in the stored weights.
inline size_t StoredOffset(const ConvSpec& inSpec, int inPhase, int inOutput, int inJ) {
  const int p = PatchLength(inSpec);
  if (inSpec.mShift) return size_t(inPhase) * inSpec.mOutputs * p + size_t(inOutput) * p + inJ;
  if (inSpec.mOutputs % 4 == 0)
    return size_t(inOutput / 4) * 4 * p + size_t(inJ / 4) * 16 + size_t(inOutput % 4) * 4 + inJ % 4;
  return size_t(inOutput) * p + inJ;
}

// One record; float records carry w / 2^shift and bias / 2^(8 + shift).
inline std::vector<uint8_t> ConvRecord(const ConvSpec& inSpec, const ConvWeights& inWeights, bool inQuantised,
                                       const std::string& inName = "") {
  std::vector<uint8_t> out;
  PutInt(out, int32_t(inName.size()));
  out.insert(out.end(), inName.begin(), inName.end());
  PutInt(out, inSpec.mShift);
  PutInt(out, inSpec.mDirect);
  PutInt(out, inSpec.mReLU);
  PutInt(out, 456);
  for (int v : {inSpec.mKernel, inSpec.mKernel, inSpec.mStride, inSpec.mSame, inSpec.mInputs, inSpec.mOutputs})
    PutInt(out, v);
  PutInt(out, 91011);
  PutInt(out, inQuantised ? 1 : 0);
  const double unit = double(1 << inSpec.mAccShift);
  for (int32_t b : inWeights.mBias) {
    if (inQuantised) {
      PutInt(out, b);
    } else {
      PutFloat(out, float(b / (256.0 * unit)));
    }
  }
  PutInt(out, 678);
  const int p = PatchLength(inSpec);
  if (inSpec.mShift) {
    for (int d : {2, 2, inSpec.mOutputs, p}) PutInt(out, d);
  } else {
    for (int d : {inSpec.mOutputs, 1, 1, p}) PutInt(out, d);
  }
  const int phases = inSpec.mShift ? 4 : 1;
  const size_t count = size_t(phases) * inSpec.mOutputs * p;
  if (inQuantised) {
    PutFloat(out, float(-128.0 / unit));
    PutFloat(out, float(128.0 / unit));
    PutInt(out, inSpec.mAccShift);
    std::vector<int8_t> stored(count, 0);
    for (int ph = 0; ph < phases; ++ph)
      for (int oc = 0; oc < inSpec.mOutputs; ++oc)
        for (int j = 0; j < p; ++j)
          stored[StoredOffset(inSpec, ph, oc, j)] = inWeights.mWeights[(size_t(ph) * inSpec.mOutputs + oc) * p + j];
    out.insert(out.end(), reinterpret_cast<uint8_t*>(stored.data()), reinterpret_cast<uint8_t*>(stored.data()) + count);
  } else {
    std::vector<float> stored(count, 0.0f);
    for (int ph = 0; ph < phases; ++ph)
      for (int oc = 0; oc < inSpec.mOutputs; ++oc)
        for (int j = 0; j < p; ++j)
          stored[StoredOffset(inSpec, ph, oc, j)] =
              float(inWeights.mWeights[(size_t(ph) * inSpec.mOutputs + oc) * p + j] / unit);
    for (float f : stored) PutFloat(out, f);
  }
  PutInt(out, 123);
  return out;
}

// Gains that keep the activations of photos well inside the fixed-point range (+-128).
inline double ModelGain(size_t inRecord) { return inRecord == 0 ? 0.15 : 0.75; }

// The whole model stream, quantised or as floats, from one seed.
inline std::vector<uint8_t> SqueezeNetModelStream(uint32_t inSeed, bool inQuantised) {
  std::mt19937 random(inSeed);
  std::vector<uint8_t> stream;
  const std::vector<ConvSpec> specs = SqueezeNetSpecs();
  for (size_t i = 0; i < specs.size(); ++i) {
    const std::vector<uint8_t> record = ConvRecord(specs[i], RandomWeights(specs[i], random, ModelGain(i)), inQuantised);
    stream.insert(stream.end(), record.begin(), record.end());
  }
  return stream;
}

}  // namespace vek::testing
