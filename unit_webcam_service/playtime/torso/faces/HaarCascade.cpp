#include "unit_webcam_service/playtime/torso/faces/HaarCascade.h"

#include <cstring>

namespace vek::gfx::fdetector2 {

// clang-format off
const HaarKind kHaarKinds[kCascadeKindCount] = {
  {2, 1, {-1, 1}, 1, 0, true, false},
  {1, 2, {-1, 1}, 1, 1, false, false},
  {3, 1, {1, -2, 1}, 2, 2, false, false},
  {1, 3, {1, -2, 1}, 2, 3, false, false},
  {2, 2, {1, -1, -1, 1}, 2, 4, true, false},
  {3, 3, {1, 1, 1, 1, -8, 1, 1, 1, 1}, 8, 5, false, false},
  {1, 1, {1}, 1, 6, false, true},
  {4, 1, {1, -1, -1, 1}, 2, 7, false, false},
  {1, 4, {1, -1, -1, 1}, 2, 8, false, false},
  {3, 3, {-4, -4, -4, 5, 5, -4, 5, 5, -4}, 20, 10, false, false},
  {3, 3, {-4, -4, -4, -4, 5, 5, -4, 5, 5}, 20, 9, false, false},
  {3, 3, {5, 5, -4, 5, 5, -4, -4, -4, -4}, 20, 12, false, false},
  {3, 3, {-4, 5, 5, -4, 5, 5, -4, -4, -4}, 20, 11, false, false},
  {3, 3, {5, -4, 5, -4, -4, -4, 5, -4, 5}, 20, 13, false, false},
  {4, 2, {1, -1, -1, 1, -1, 1, 1, -1}, 4, 14, false, false},
  {3, 3, {5, -4, -4, -4, -4, 5, -4, 5, 5}, 20, 16, false, false},
  {3, 3, {-4, -4, 5, 5, -4, -4, 5, 5, -4}, 20, 15, false, false},
  {3, 2, {1, 1, -1, 1, -1, -1}, 3, 18, false, false},
  {3, 2, {-1, 1, 1, -1, -1, 1}, 3, 17, false, false},
  {2, 3, {1, 1, 1, -1, -1, -1}, 3, 20, false, false},
  {2, 3, {1, 1, -1, 1, -1, -1}, 3, 19, false, false},
  {2, 2, {0, 1, -1, 0}, 1, 22, false, false},
  {2, 2, {1, 0, 0, -1}, 1, 21, false, false},
  {3, 3, {-5, 4, -5, -5, 4, -5, 4, 4, 4}, 20, 23, false, false},
  {3, 3, {4, 4, 4, -5, 4, -5, -5, 4, -5}, 20, 24, false, false},
};
// clang-format on

namespace {

constexpr char kMagic[6] = {'V', 'E', 'K', 'H', 'F', 'D'};

// A little-endian cursor that never reads past its end.
class Reader {
public:
  Reader(const uint8_t* inBytes, size_t inLength) : mBytes(inBytes), mLeft(inLength) {}
  bool Has(size_t inCount) const { return inCount <= mLeft; }
  size_t Left() const { return mLeft; }
  size_t Used(const uint8_t* inStart) const { return size_t(mBytes - inStart); }
  const uint8_t* At() const { return mBytes; }
  void Skip(size_t inCount) {
    mBytes += inCount;
    mLeft -= inCount;
  }
  uint8_t U8() {
    const uint8_t v = mBytes[0];
    Skip(1);
    return v;
  }
  int32_t I32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(mBytes[i]) << (8 * i);
    Skip(4);
    return int32_t(v);
  }
  float F32() {
    const int32_t bits = I32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }

private:
  const uint8_t* mBytes;
  size_t mLeft;
};

size_t CascadeFieldsSize(int32_t inVersion) { return (inVersion >= 9 ? 8 : 0) + (inVersion >= 7 ? 16 : 4) + 4; }

bool FeatureInside(const HaarFeature& inFeature, int32_t inWidth, int32_t inHeight) {
  const int64_t right = int64_t(inFeature.mX) + int64_t(KindColumns(inFeature.mKind)) * inFeature.mCellWidth;
  const int64_t bottom = int64_t(inFeature.mY) + int64_t(KindRows(inFeature.mKind)) * inFeature.mCellHeight;
  return inFeature.mCellWidth >= 1 && inFeature.mCellHeight >= 1 && inFeature.mX >= 0 && inFeature.mY >= 0 &&
         right <= inWidth && bottom <= inHeight;
}

void Put32(std::vector<uint8_t>& ioBytes, int32_t inValue) {
  for (int i = 0; i < 4; ++i) ioBytes.push_back(uint8_t(uint32_t(inValue) >> (8 * i)));
}

void PutFloat(std::vector<uint8_t>& ioBytes, float inValue) {
  int32_t bits;
  std::memcpy(&bits, &inValue, 4);
  Put32(ioBytes, bits);
}

}  // namespace

int KindColumns(int inKind) { return inKind >= 0 && inKind < kCascadeKindCount ? kHaarKinds[inKind].mColumns : 1; }
int KindRows(int inKind) { return inKind >= 0 && inKind < kCascadeKindCount ? kHaarKinds[inKind].mRows : 1; }

void HaarFeature::BindToStride(int32_t inStride) {
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) mOffsets[j * 5 + i] = (mY + j * mCellHeight) * inStride + mX + i * mCellWidth;
  if (mKind >= kCascadeKindCount) {
    mNormaliser = 1;
    return;
  }
  const HaarKind& kind = kHaarKinds[mKind];
  mNormaliser = mCellWidth * mCellHeight * kind.mMultiplier * (kind.mColour ? 1 : 2);
}

int32_t HaarFeature::Evaluate(const uint32_t* inGrey, const uint32_t* inColour, int64_t inOrigin) const {
  if (mKind >= kCascadeKindCount) return 128;
  const HaarKind& kind = kHaarKinds[mKind];
  const uint32_t* at = (kind.mColour ? inColour : inGrey) + inOrigin;
  int64_t sum = 0;
  for (int r = 0; r < kind.mRows; ++r)
    for (int c = 0; c < kind.mColumns; ++c) {
      const int weight = kind.mWeights[r * kind.mColumns + c];
      if (weight == 0) continue;
      const int32_t* o = mOffsets + r * 5 + c;
      const uint32_t cell = at[o[6]] - at[o[5]] - at[o[1]] + at[o[0]];
      sum += int64_t(weight) * int64_t(cell);
    }
  const int64_t value = sum / mNormaliser;
  return int32_t(kind.mColour ? value : value + 128);
}

size_t FeatureRecordSize(int32_t inVersion) {
  if (inVersion >= 10) return 54;
  if (inVersion >= 8) return 50;
  if (inVersion >= 6) return 46;
  if (inVersion == 5) return 42;
  if (inVersion == 4) return 34;
  return 30;
}

size_t ReadCascadeFeature(HaarFeature& outFeature, const uint8_t* inBytes, size_t inLeft, int32_t inVersion) {
  const size_t size = FeatureRecordSize(inVersion);
  if (inBytes == nullptr || inLeft < size) return 0;
  Reader in(inBytes, inLeft);
  HaarFeature f;
  f.mKind = in.U8();
  f.mCellWidth = in.I32();
  f.mCellHeight = in.I32();
  f.mX = in.I32();
  f.mY = in.I32();
  f.mThreshold = in.I32();
  f.mPolarity = in.U8();
  f.mVote = in.F32();
  f.mRejectThreshold = in.F32();
  if (inVersion >= 10) {
    f.mTrackingRejectThreshold = in.F32();
    f.mSecondThreshold = in.F32();
  } else if (inVersion >= 8) {
    f.mSecondThreshold = in.F32();
    f.mTrackingRejectThreshold = f.mSecondThreshold;
  } else {
    f.mSecondThreshold = f.mRejectThreshold;
    f.mTrackingRejectThreshold = f.mRejectThreshold;
  }
  if (inVersion >= 4) f.mReserved = in.F32();
  if (inVersion >= 5) {
    f.mAngleAVote = in.F32();
    f.mAngleBVote = in.F32();
  }
  if (inVersion >= 6) f.mFlags = in.I32();
  outFeature = f;
  return size;
}

bool ReadCascades(const uint8_t* inBytes, size_t inLength, int32_t outWindow[2], std::vector<HaarCascade>& outCascades,
                  uint8_t* outColourTable) {
  if (inBytes == nullptr || inLength < kCascadeHeaderSize || std::memcmp(inBytes, kMagic, 6) != 0) return false;
  Reader in(inBytes, inLength);
  in.Skip(6);
  const int32_t version = in.I32();
  if (version < 2 || !in.Has(kCascadeColourTableSize)) return false;
  const uint8_t* table = in.At();
  in.Skip(kCascadeColourTableSize);
  int32_t width = kDefaultWindow, height = kDefaultWindow;
  if (version >= 3) {
    if (!in.Has(8)) return false;
    width = in.I32();
    height = in.I32();
  }
  if (width < 1 || width > kLargestWindow || height < 1 || height > kLargestWindow || !in.Has(4)) return false;
  const int32_t count = in.I32();
  const size_t cascadeSize = CascadeFieldsSize(version);
  const size_t featureSize = FeatureRecordSize(version);
  if (count < 0 || uint64_t(count) > in.Left() / cascadeSize) return false;
  std::vector<HaarCascade> cascades;
  cascades.resize(size_t(count));
  for (int32_t c = 0; c < count; ++c) {
    HaarCascade& cascade = cascades[size_t(c)];
    if (!in.Has(cascadeSize)) return false;
    if (version >= 9) {
      cascade.mFlags = in.I32();
      cascade.mParent = in.I32();
      if (cascade.mParent >= c) return false;
      if (cascade.mParent < 0) cascade.mParent = -1;
    }
    if (version >= 7) {
      cascade.mAngleAMin = in.F32();
      cascade.mAngleAMax = in.F32();
      cascade.mAngleBMin = in.F32();
      cascade.mAngleBMax = in.F32();
    } else {
      in.Skip(4);
    }
    const int32_t features = in.I32();
    if (features < 0 || uint64_t(features) > in.Left() / featureSize) return false;
    cascade.mFeatures.resize(size_t(features));
    for (HaarFeature& feature : cascade.mFeatures) {
      in.Skip(ReadCascadeFeature(feature, in.At(), in.Left(), version));
      if (!FeatureInside(feature, width, height)) return false;
    }
  }
  std::memcpy(outColourTable, table, kCascadeColourTableSize);
  outWindow[0] = width;
  outWindow[1] = height;
  outCascades = std::move(cascades);
  return true;
}

std::vector<uint8_t> WriteCascades(int32_t inVersion, int32_t inWidth, int32_t inHeight,
                                   const std::vector<HaarCascade>& inCascades, const uint8_t* inColourTable) {
  std::vector<uint8_t> out(kMagic, kMagic + 6);
  Put32(out, inVersion);
  out.insert(out.end(), inColourTable, inColourTable + kCascadeColourTableSize);
  if (inVersion >= 3) {
    Put32(out, inWidth);
    Put32(out, inHeight);
  }
  Put32(out, int32_t(inCascades.size()));
  for (const HaarCascade& cascade : inCascades) {
    if (inVersion >= 9) {
      Put32(out, cascade.mFlags);
      Put32(out, cascade.mParent);
    }
    if (inVersion >= 7) {
      for (float v : {cascade.mAngleAMin, cascade.mAngleAMax, cascade.mAngleBMin, cascade.mAngleBMax}) PutFloat(out, v);
    } else {
      Put32(out, 0);
    }
    Put32(out, int32_t(cascade.mFeatures.size()));
    for (const HaarFeature& f : cascade.mFeatures) {
      out.push_back(f.mKind);
      for (int32_t v : {f.mCellWidth, f.mCellHeight, f.mX, f.mY, f.mThreshold}) Put32(out, v);
      out.push_back(f.mPolarity);
      PutFloat(out, f.mVote);
      PutFloat(out, f.mRejectThreshold);
      if (inVersion >= 10) PutFloat(out, f.mTrackingRejectThreshold);
      if (inVersion >= 8) PutFloat(out, f.mSecondThreshold);
      if (inVersion >= 4) PutFloat(out, f.mReserved);
      if (inVersion >= 5) {
        PutFloat(out, f.mAngleAVote);
        PutFloat(out, f.mAngleBVote);
      }
      if (inVersion >= 6) Put32(out, f.mFlags);
    }
  }
  return out;
}

}  // namespace vek::gfx::fdetector2
