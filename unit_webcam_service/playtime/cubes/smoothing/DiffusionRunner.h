// One level of the diffusion pyramid: smooths a 16-bit value image along the colour edges of a
// guide, after solving the half-size problem first and interpolating its result back up. The
// passes of a level run on the worker pool in bands of rows that each run every pass alone; results
// do not depend on how many jobs run them.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/source/ImageSource.h"
#include "unit_webcam_service/playtime/cubes/smoothing/DiffusionParams.h"

#include "vek/VirtualCallback.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vek {

class DiffusionRunner {
public:
  // Halves an image source by the per-channel maximum of each 2 x 2 block (ImageMaxDown.h).
  template <class P>
  class ImageMaxDown;

  // A level's buffers, kept per thread between runs.
  struct KeptBuffers;

  DiffusionRunner(const DiffusionParams& inParams, int32_t inFirstRow, int32_t inEndRow, int32_t inLevel);
  ~DiffusionRunner();
  DiffusionRunner(const DiffusionRunner&) = delete;
  DiffusionRunner& operator=(const DiffusionRunner&) = delete;

  // The max-down source for the source's format, owning it; null (the source destroyed) for
  // formats without a pixel class.
  static gfx::ImageSourcePtr MakeMaxDownSource(gfx::ImageSourcePtr inSource);

  // Processes this level: the coarser level first when the guide is large enough, then the
  // weights and the smoothing passes over the value image, which must have the guide's size. The
  // guide is 8-bit colour of 3 bytes per pixel, or 4 when its format has alpha.
  void Run(const gfx::Image& inGuide);
  void RunCoarser(const gfx::Image& inGuide);

  // The jobs of the three phases: the weights and the upsampling claim a few rows at a time until
  // none is left, the smoothing whole bands.
  void CalcWeightsJob(int inJob);
  void SmoothJob(int inJob);
  // Every pass over the whole range on the calling thread.
  void Smooth(int inJob);
  // Claims bands until none is left and runs every pass over each.
  void SmoothBands(int inJob);
  void UpsampleJob(int inJob);
  void Upsample(int inJob);
  std::unique_ptr<VirtualCallback1Arg<int, void>> MakeJob(void (DiffusionRunner::*inMember)(int));

  // The colour distance below which the given percentage of the guide's neighbour pairs lie; 100
  // when no distance reaches it.
  int32_t PercentileThreshold(int32_t inPercent) const;
  // Maps 16-bit values to an 8-bit output with the strength's gain and offset.
  static void MapToOutput(const gfx::Image& inValues, gfx::Image& ioOutput, int32_t inStrength);

  // The level's values: input before Run, result after it.
  gfx::Image& GetValueImage() { return mValues[0]; }
  const gfx::Image& GetWeightImage() const { return mWeights; }
  const DiffusionParams& GetParams() const { return mParams; }
  int32_t GetLevel() const { return mLevel; }

private:
  void RunPhase(bool inLimited, void (DiffusionRunner::*inMember)(int));
  void CalcWeights(int inPixelStep);
  // One smoothing row from the previous pass's rows, which inSource gives by row number.
  template <class SourceRow>
  void SmoothRow(int32_t inRow, const SourceRow& inSource, uint16_t* outRow) const;

  // The level's buffers of this thread's previous run, or null while another runner of the level
  // holds them; given back on destruction.
  KeptBuffers* mKept = nullptr;
  gfx::Image mHalfGuide, mHalfValues;  // the coarser level's input, kept for the upsampling
  DiffusionParams mParams;
  gfx::Image mWeights;       // UInt16: byte 0 the tie to the pixel above, byte 1 to the left
  gfx::Image mValues[2];     // the level's values and the other half of the ping-pong
  const gfx::Image* mCoarseBefore = nullptr;
  const gfx::Image* mCoarseAfter = nullptr;
  const gfx::Image* mGuide = nullptr;
  std::vector<std::vector<uint16_t>> mBandScratch;  // per band: two halves for the passes between
  std::atomic<int32_t> mNextBand{0};
  std::atomic<int32_t> mNextRow{0};  // the next unclaimed row of a weights or upsampling phase
  int32_t mBandCount = 1;
  int32_t mFirstRow;
  int32_t mEndRow;
  int32_t mGrantedJobs = 1;  // the smoothing jobs the pool granted (the row rule counts these)
  int32_t mLevel;

  // Rows of an image as the jobs address them, taken on the calling thread before a phase starts
  // (after the image was made writable), so jobs never touch the image objects.
  struct Rows {
    uint8_t* mFirst = nullptr;
    int64_t mStride = 0;
    uint8_t* operator[](int64_t inY) const { return mFirst + inY * mStride; }
  };
  static Rows RowsOf(const gfx::Image& inImage);

  bool mCentred = false;           // the upsampling kind of this level
  int32_t mPassCount = 0;          // smoothing passes of this level
  Rows mGuideRows, mWeightRows, mValueRows[2], mBeforeRows, mAfterRows;
};

}  // namespace vek
