// One response layer of the blob detector: the box-filter approximation of the determinant of the
// Hessian at one filter size, sampled on the octave's grid and read from the frame's integral
// image. The workers of one pool request claim the layer's rows a few at a time.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/playtime/motion/points/SURFOctaves.h"

#include <atomic>
#include <cstdint>

namespace vek::gfx {

// A "Float32" layer: response (i, j) belongs to frame pixel (offset + step j, offset + step i).
struct SURFResponseLayer {
  Image mResponses;
  int32_t mSize = 0;
  int32_t mStep = 1;
  int32_t mOffset = 0;
};

class ResponseCreator {
public:
  // inIntegral: the "Int32" (W + 1) x (H + 1) integral image of a W x H frame. ioLayer must hold a
  // "Float32" image of the octave's layer size for that frame.
  ResponseCreator(const Image& inIntegral, SURFResponseLayer& ioLayer);

  // Fills the whole layer on the pool (or on the calling thread).
  void Fill();
  // A worker's routine: claims rows until none are left (after Fill started).
  void Run(int inWorker);

  // The response at frame pixel (x, y) for filter size L, from the integral image; the filter must
  // lie inside the frame.
  static float Response(const int32_t* inIntegral, int inIntegralStride, int inX, int inY, int inSize);

private:
  const Image& mIntegral;
  SURFResponseLayer& mLayer;
  uint8_t* mOut = nullptr;
  std::atomic<int32_t> mNextRow{0};
};

}  // namespace vek::gfx
