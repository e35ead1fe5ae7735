#pragma once

#include "unit_webcam_service/sources/ThreadedDepthProjection.h"

#include <atomic>
#include <memory>
#include <vector>

namespace lumora {

class ThreadedDepthProjectionImpl : public ThreadedDepthProjection {
public:
  static constexpr int kTableSize = 65536;

  ThreadedDepthProjectionImpl() = default;
  ~ThreadedDepthProjectionImpl() override = default;

  int Configure(int inDepthWidth, int inDepthHeight, int inOutputWidth, int inOutputHeight, uint16_t inBlankDepth,
                int inNear, int inFar) override;
  int Resize(int inDepthWidth, int inDepthHeight, int inOutputWidth, int inOutputHeight) override;
  void Project(const uint16_t* inDepth, const float* inUVMap, uint8_t* outOutput) override;

  // Brightness by depth value; null before the first configuration.
  const uint8_t* GetTable() const { return mTable.get(); }

private:
  void ProjectRows(int inWorker);

  std::atomic<int32_t> mNextRow{0};
  int mDepthWidth = 0;
  int mDepthHeight = 0;
  const uint16_t* mDepth = nullptr;
  const float* mUVMap = nullptr;
  int mOutputWidth = 0;
  int mOutputHeight = 0;
  uint8_t* mOutput = nullptr;
  uint16_t mBlankDepth = 0;
  std::unique_ptr<uint8_t[]> mTable;
  std::vector<int> mRowOffsets;
};

}  // namespace lumora
