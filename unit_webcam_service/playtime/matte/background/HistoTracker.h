// Follows global tone changes of the camera picture between two frames: from the joint histogram
// of a previous and a current frame, one 256-entry table per colour byte carries a previous value
// to the value it has now, plus one change figure. The background models re-map their stored
// colours through the tables when the figure reaches 1 in magnitude.
#pragma once

#include "unit_webcam_service/gfx/draw/ImageView.h"

#include <cstdint>
#include <memory>

namespace vek::gfx {

class HistoTracker {
public:
  virtual ~HistoTracker() = default;
  // inPrevious and inCurrent are 3-byte pictures; the size comes from inPrevious and inCurrent is
  // at least as large (a smaller or absent one is refused: nothing changes). inPerChannel gives
  // three tables instead of one shared one; inMode 1 follows an averaged previous picture and
  // smooths window peaks, any other value runs the banded path search (mode 0).
  virtual void Track(const ImageView<vekBGR>& inPrevious, const ImageView<vekBGR>& inCurrent, bool inPerChannel,
                     int inMode) = 0;
  // Every pixel (b0, b1, b2) of the 3-byte view becomes (table0[b0], table1[b1], table2[b2]).
  virtual void Apply(const ImageView<vekBGR>& ioView) const = 0;
  // Mode 0: about the mean signed shift per entry (positive: the current frame is darker);
  // mode 1: a third of the absolute shifts of the three tables, times 256.
  virtual double GetChange() const = 0;
  // The tables of bytes 0, 1 and 2 of a pixel, valid for the tracker's life.
  virtual const uint8_t* GetTable0() const = 0;
  virtual const uint8_t* GetTable1() const = 0;
  virtual const uint8_t* GetTable2() const = 0;
};

// Identity tables, change 0, mode 0; null when memory runs out.
std::unique_ptr<HistoTracker> CreateHistoTracker();

}  // namespace vek::gfx
