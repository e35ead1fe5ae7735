// Carries one frame of a depth camera onto the colour camera's grid: every depth pixel goes to the
// output pixel its (u, v) pair names, with a brightness from its depth (near is bright, far is
// dark); the nearest of several pixels landing together wins. Rows are shared among the pool's
// workers.
#pragma once

#include <cstdint>
#include <memory>

namespace lumora {

class ThreadedDepthProjection {
public:
  virtual ~ThreadedDepthProjection() = default;
  // Stores the sizes and the blank depth (brightness 0), builds the brightness table from near
  // and far; returns the output height.
  virtual int Configure(int inDepthWidth, int inDepthHeight, int inOutputWidth, int inOutputHeight,
                        uint16_t inBlankDepth, int inNear, int inFar) = 0;
  // New sizes; the table and the blank depth stay. Returns the output height.
  virtual int Resize(int inDepthWidth, int inDepthHeight, int inOutputWidth, int inOutputHeight) = 0;
  // Fills the compact 8-bit output from the compact depth frame and its (u, v) float pairs.
  virtual void Project(const uint16_t* inDepth, const float* inUVMap, uint8_t* outOutput) = 0;
};

std::unique_ptr<ThreadedDepthProjection> CreateThreadedDepthProjection();

}  // namespace lumora
