#include "unit_webcam_service/playtime/torso/faces/HaarFaceModel.h"

#include <algorithm>
#include <cstring>

namespace vek::gfx::fdetector {

namespace {

int32_t ReadInt32(const uint8_t* inBytes) {
  return int32_t(uint32_t(inBytes[0]) | uint32_t(inBytes[1]) << 8 | uint32_t(inBytes[2]) << 16 |
                 uint32_t(inBytes[3]) << 24);
}

HaarModelFault CheckFeature(const HaarFeature& inFeature) {
  if (inFeature.mKind >= kHaarKindCount) return HaarModelFault::kKind;
  if (inFeature.mCellWidth < 1 || inFeature.mCellHeight < 1) return HaarModelFault::kCellSize;
  int across = 1, down = 1;
  HaarKindCells(inFeature.mKind, across, down);
  // 64-bit sums: stored sizes may be anything up to 2^31.
  if (inFeature.mX < 0 || inFeature.mY < 0 ||
      int64_t(inFeature.mX) + int64_t(across) * inFeature.mCellWidth > kHaarWindowSize ||
      int64_t(inFeature.mY) + int64_t(down) * inFeature.mCellHeight > kHaarWindowSize)
    return HaarModelFault::kOutside;
  return HaarModelFault::kNone;
}

uint8_t ColourAt(const uint8_t* inRGBTable, double inY, double inU, double inV) {
  auto channel = [](double inValue) { return int(std::clamp(inValue, 0.0, 255.0)); };
  const int r = channel(1.164 * (inY - 16.0) + 1.596 * (inV - 128.0));
  const int g = channel(1.164 * (inY - 16.0) - 0.391 * (inU - 128.0) - 0.813 * (inV - 128.0));
  const int b = channel(1.164 * (inY - 16.0) + 2.018 * (inU - 128.0));
  return inRGBTable[(r >> 3) * 1024 + (g >> 3) * 32 + (b >> 3)];
}

}  // namespace

const char* DescribeHaarModelFault(HaarModelFault inFault) {
  switch (inFault) {
    case HaarModelFault::kNone: return "usable";
    case HaarModelFault::kMissing: return "missing";
    case HaarModelFault::kShort: return "cut short";
    case HaarModelFault::kMagic: return "not a VEKHFD block";
    case HaarModelFault::kVersion: return "of an unknown version";
    case HaarModelFault::kNoFeature: return "without features";
    case HaarModelFault::kKind: return "with a feature of an unknown kind";
    case HaarModelFault::kCellSize: return "with a feature cell under 1 x 1";
    case HaarModelFault::kOutside: return "with a feature outside the 20 x 20 window";
  }
  return "unusable";
}

void HaarKindCells(int inKind, int& outAcross, int& outDown) {
  static constexpr int kCells[kHaarKindCount][2] = {{1, 2}, {2, 1}, {1, 3}, {3, 1}, {2, 2}, {1, 1}, {3, 3}};
  const bool known = inKind >= 0 && inKind < kHaarKindCount;
  outAcross = known ? kCells[inKind][0] : 1;
  outDown = known ? kCells[inKind][1] : 1;
}

HaarModelFault ReadHaarFaceModel(const uint8_t* inBytes, size_t inLength, HaarFaceModel& ioModel) {
  if (inBytes == nullptr || inLength == 0) return HaarModelFault::kMissing;
  if (inLength < kHaarHeaderSize) return HaarModelFault::kShort;
  if (std::memcmp(inBytes, kHaarFaceMagic, sizeof kHaarFaceMagic) != 0) return HaarModelFault::kMagic;
  HaarFaceModel model;
  model.mVersion = ReadInt32(inBytes + 6);
  if (model.mVersion != 0 && model.mVersion != 1) return HaarModelFault::kVersion;
  size_t at = kHaarHeaderSize;
  if (model.mVersion == 1) {
    if (inLength - at < kHaarColourTableSize) return HaarModelFault::kShort;
    std::memcpy(model.mColourTable.data(), inBytes + at, kHaarColourTableSize);
    at += kHaarColourTableSize;
  }
  if (inLength - at < 4) return HaarModelFault::kShort;
  const int32_t count = ReadInt32(inBytes + at);
  at += 4;
  if (count < 1) return HaarModelFault::kNoFeature;
  // The count is checked against the bytes before anything is sized by it.
  if (size_t(count) > (inLength - at) / kHaarFeatureRecordSize) return HaarModelFault::kShort;
  model.mFeatures.resize(size_t(count));
  for (HaarFeature& feature : model.mFeatures) {
    const uint8_t* record = inBytes + at;
    feature.mKind = record[0];
    feature.mCellWidth = ReadInt32(record + 1);
    feature.mCellHeight = ReadInt32(record + 5);
    feature.mX = ReadInt32(record + 9);
    feature.mY = ReadInt32(record + 13);
    feature.mThreshold = ReadInt32(record + 17);
    feature.mPolarity = ReadInt32(record + 21);
    feature.mWeight = ReadInt32(record + 25);
    feature.mRejectThreshold = ReadInt32(record + 29);
    at += kHaarFeatureRecordSize;
    if (const HaarModelFault fault = CheckFeature(feature); fault != HaarModelFault::kNone) return fault;
    feature.mArea = feature.mCellWidth * feature.mCellHeight;
  }
  ioModel = std::move(model);
  return HaarModelFault::kNone;
}

void ExpandColourTableForYUV(const uint8_t* inRGBTable, uint8_t* outYUVTable) {
  for (int a = 0; a < 64; ++a)
    for (int b = 0; b < 64; ++b)
      for (int c = 0; c < 64; ++c) {
        int sum = 0;
        for (int corner = 0; corner < 8; ++corner)
          sum += ColourAt(inRGBTable, 4 * a + ((corner & 4) ? 3 : 0), 4 * b + ((corner & 2) ? 3 : 0),
                          4 * c + ((corner & 1) ? 3 : 0));
        outYUVTable[a * 4096 + b * 64 + c] = uint8_t((sum + 4) / 8);
      }
}

}  // namespace vek::gfx::fdetector
