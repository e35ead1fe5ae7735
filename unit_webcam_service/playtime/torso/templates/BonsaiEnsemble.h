// A compact ensemble of regression trees read from a byte stream: a header {input count, output
// count, tree count}, an optional scale table (one float per output, for byte leaves), then the
// trees node by node (a flag byte; a split adds a feature byte and a 4-byte float threshold and is
// followed by its two subtrees; a leaf adds one value per output).
#pragma once

#include "unit_webcam_service/playtime/torso/templates/BonsaiTree.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

class BonsaiEnsemble {
public:
  // Trees deeper than this are refused: the reader recurses once per level.
  static constexpr int kMaxTreeDepth = 64;

  ~BonsaiEnsemble();
  BonsaiEnsemble(const BonsaiEnsemble&) = delete;
  BonsaiEnsemble& operator=(const BonsaiEnsemble&) = delete;

  // Reads one ensemble whose counts must be the expected ones, advancing the cursor and the
  // remaining count; null when anything is missing or malformed.
  static std::unique_ptr<BonsaiEnsemble> Load(int inInputs, int inOutputs, const uint8_t*& ioCursor,
                                              size_t& ioRemaining);

  // Adds every tree's leaf for the features into the outputs (cleared first with inClear).
  void Evaluate(const float* inFeatures, float* ioOutputs, bool inClear);

  // One node from the loading cursor, owned by the caller: byte leaves with a scale table, float
  // leaves without. Null when the bytes run short, a split names a feature beyond the inputs or the
  // node lies deeper than kMaxTreeDepth (the root is depth 1).
  BonsaiTree* ReadNode(const float* inScales, int inDepth = 1);

  int GetInputCount() const { return mInputs; }
  int GetOutputCount() const { return mOutputs; }
  size_t GetTreeCount() const { return mTrees.size(); }
  const BonsaiTree* GetTree(size_t inIndex) const { return mTrees[inIndex].get(); }
  const std::vector<float>& GetScales() const { return mScales; }

private:
  BonsaiEnsemble(int inInputs, int inOutputs) : mInputs(inInputs), mOutputs(inOutputs) {}
  bool Take(void* outData, size_t inCount);

  std::vector<std::unique_ptr<BonsaiTree>> mTrees;
  int mInputs;
  int mOutputs;
  std::vector<float> mScales;
  std::vector<int32_t> mWork;
  // While loading only.
  const uint8_t* mCursor = nullptr;
  size_t mRemaining = 0;
  bool mSuccess = false;
};

}  // namespace vek::gfx
