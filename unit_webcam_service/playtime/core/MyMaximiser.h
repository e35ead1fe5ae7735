// The maximiser's queue: 256 doubly linked bucket lists, indexed by value, threaded through the
// grid's own cells, so propagation allocates nothing.
#pragma once

#include "unit_webcam_service/playtime/core/Maximiser.h"

#include <cstdint>
#include <vector>

namespace vek::gfx {

struct MaximiserNode {
  MaximiserNode* mNext = nullptr;
  MaximiserNode** mPrevious = nullptr;  // the link that points at this node (a head or a next)
  uint8_t mReference[3] = {0, 0, 0};     // the colour where the chain that set the value began
  uint8_t mOwn[3] = {0, 0, 0};
  uint8_t mBorder = 0;  // kLeft, kRight, kTop, kBottom
  uint8_t mValue = 0;   // 0 barrier; 1 to 19 open; 20 to 255 spreading
};

class MyMaximiser : public Maximiser {
public:
  static constexpr uint8_t kLeft = 1;
  static constexpr uint8_t kRight = 2;
  static constexpr uint8_t kTop = 4;
  static constexpr uint8_t kBottom = 8;
  static constexpr int kLowestActive = 20;

  MyMaximiser(int inWidth, int inHeight);

  void SetParameters(int inDirectAllowance, int inDiagonalAllowance, int inMinimumStep, int inColourScale) override;
  void Process(const ImageView<vekBGR>& inColour, const ImageView<vekA>& ioValues, double inScale,
               double inOffset) override;

private:
  void LoadNodes(const ImageView<vekBGR>& inColour, const ImageView<vekA>& inValues, double inScale, double inOffset);
  void Propagate();
  void Visit(MaximiserNode& ioFrom, MaximiserNode& ioTo, int inAllowance);
  void Push(MaximiserNode& ioNode);
  static void Unlink(MaximiserNode& ioNode);

  std::vector<MaximiserNode> mNodes;
  int mNodeCount = 0;
  int mWidth = 0;
  int mHeight = 0;
  int mDiagonalAllowance = 12;
  int mDirectAllowance = 16;
  int mMinimumStep = 3;
  int mColourScale = 1;
  MaximiserNode* mBuckets[256] = {};
};

}  // namespace vek::gfx
