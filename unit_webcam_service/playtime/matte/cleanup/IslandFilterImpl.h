// Cleans a two-class reading of the person matte by 4-connected components: foreground islands
// the guide does not back are erased unless they are large and reach the bottom rows, background
// holes the guide mostly covers are filled. Soft values of kept components stay as they are.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

class IslandFilterImpl {
public:
  IslandFilterImpl();
  virtual ~IslandFilterImpl() = default;
  IslandFilterImpl(const IslandFilterImpl&) = delete;
  IslandFilterImpl& operator=(const IslandFilterImpl&) = delete;

  // The matte (8-bit, one channel) is rewritten in place. The guide, when given, is an 8-bit image
  // at least as large as the matte whose 255 marks surely foreground. An empty matte, or a guide
  // that is not such an image, changes nothing.
  virtual void Apply(const ImageView<vekA>& ioMatte, const Image* inGuide);

private:
  enum Decision : uint8_t { Decision_Keep = 0, Decision_Erase = 1, Decision_Fill = 2 };
  // A run of one class along a row, all of one label.
  struct LabelRun {
    int32_t mY;
    int32_t mX;
    int32_t mEnd;
    int32_t mLabel;
  };

  // Labels the classes' 4-connected runs into components and counts their pixels; returns the
  // number of labels handed out.
  int32_t Label(const Image* inGuide, int32_t* ioEquivalence);
  // The decisions written pixel by pixel, for when the runs could not be recorded.
  void WriteRows();

  int32_t mWidth = 0;
  int32_t mHeight = 0;
  Image mLabels;
  ImageView<vekA> mMatte;
  uint8_t mClass[256];
  // Indexed by label; grown to width x height entries, each set when its label is handed out.
  size_t mCapacity = 0;
  std::unique_ptr<int32_t[]> mPixelCount;
  std::unique_ptr<int32_t[]> mGuideCount;
  std::unique_ptr<uint8_t[]> mDecision;  // the label's class until the decisions are made
  // The label equivalence table: each label's representative, the smallest label of its component.
  size_t mEquivalenceCapacity = 0;
  std::unique_ptr<int32_t[]> mEquivalence;
  // The labelling's runs in raster order, kept between calls.
  std::vector<LabelRun> mRuns;
  bool mRunsRecorded = false;
};

// Runs a filter made for the one call. False, with the matte unchanged, when a guide is given that
// is not an 8-bit image at least as large as the matte.
bool RunIslandFilter(const ImageView<vekA>& ioMatte, const Image* inGuide);

}  // namespace vek::gfx
