// Colour modes per cell of a coarse grid (one cell per pixel of a small copy of the frame), each
// with a running mean of a signed score: negative for background, positive for foreground. From
// them it tells, per cell, how likely the current colour is foreground. Any input of a new size
// starts the grid afresh at that size.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"
#include "unit_webcam_service/gfx/image/Image.h"

#include <cstdint>
#include <memory>

namespace vek::gfx {

// What ApplyColourCurve asks of a colour curve.
class ColourCurveSource {
public:
  virtual ~ColourCurveSource() = default;
  // How much the curve changes pictures of that size and pixel format; below 1 counts as none.
  virtual double GetChangeAmount(int32_t inWidth, int32_t inHeight, int32_t inFormat) = 0;
  // The three 256-entry tables, one per colour byte.
  virtual void GetTables(uint8_t* outTable0, uint8_t* outTable1, uint8_t* outTable2) = 0;
};

class BackgroundCellHandler {
public:
  virtual ~BackgroundCellHandler() = default;
  // Every cell learns its pixel of inFrame (three bytes) with the score of inScores (one byte: 128
  // neutral, below background, above foreground); both of one size.
  virtual void Learn(const ImageView<vekBGR>& inFrame, const ImageView<vekA>& inScores) = 0;
  // The background colours the last classification found ("RGB" of the grid's size).
  virtual void GetCellColours(Image& outImage) = 0;
  // Per cell the count of its background colour, scaled so the best-supported cell is 255 (0
  // everywhere when no cell has a background colour). The one-byte image gives the grid its size.
  virtual void GetSupport(Image& ioImage) = 0;
  // Foreground likelihood (0..255) of each pixel of the three-byte frame into a one-byte image of
  // its size (made so when it is not).
  virtual void Classify(const Image& inFrame, Image& ioOut) = 0;
  // Maps every mode's colour through the source's tables when it changes anything.
  virtual void ApplyColourCurve(ColourCurveSource* inSource) = 0;
  // Follows a global colour drift of the frame from the last classification's colours.
  virtual void CompensateDrift(const Image& inFrame) = 0;
};

// Null when memory runs out.
std::unique_ptr<BackgroundCellHandler> CreateBackgroundCellHandler();

}  // namespace vek::gfx
