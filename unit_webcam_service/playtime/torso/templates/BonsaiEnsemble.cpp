#include "unit_webcam_service/playtime/torso/templates/BonsaiEnsemble.h"

#include "unit_webcam_service/playtime/torso/templates/BonsaiLeaf.h"
#include "unit_webcam_service/playtime/torso/templates/BonsaiQLeaf.h"
#include "unit_webcam_service/playtime/torso/templates/BonsaiSplit.h"

#include <cstring>

namespace vek::gfx {

BonsaiEnsemble::~BonsaiEnsemble() = default;

bool BonsaiEnsemble::Take(void* outData, size_t inCount) {
  if (mRemaining < inCount) return false;
  std::memcpy(outData, mCursor, inCount);
  mCursor += inCount;
  mRemaining -= inCount;
  return true;
}

BonsaiTree* BonsaiEnsemble::ReadNode(const float* inScales, int inDepth) {
  if (inDepth > kMaxTreeDepth) return nullptr;
  uint8_t flag = 0;
  if (!Take(&flag, 1)) return nullptr;
  if (flag != 0) {
    if (mRemaining < 5) return nullptr;
    uint8_t feature = 0;
    float threshold = 0.0f;
    Take(&feature, 1);
    Take(&threshold, 4);
    // A feature the caller does not supply would be read past its vector.
    if (feature >= mInputs) return nullptr;
    auto split = std::make_unique<BonsaiSplit>(feature, threshold);
    split->mLeft.reset(ReadNode(inScales, inDepth + 1));
    if (!split->mLeft) return nullptr;
    split->mRight.reset(ReadNode(inScales, inDepth + 1));
    if (!split->mRight) return nullptr;
    return split.release();
  }
  if (inScales) {
    std::vector<int8_t> values(static_cast<size_t>(mOutputs));
    if (!Take(values.data(), values.size())) return nullptr;
    return new BonsaiQLeaf(std::move(values));
  }
  if (mRemaining / 4 < size_t(mOutputs)) return nullptr;
  std::vector<float> values(static_cast<size_t>(mOutputs));
  Take(values.data(), values.size() * 4);
  return new BonsaiLeaf(std::move(values));
}

std::unique_ptr<BonsaiEnsemble> BonsaiEnsemble::Load(int inInputs, int inOutputs, const uint8_t*& ioCursor,
                                                     size_t& ioRemaining) {
  if (inInputs < 0 || inOutputs < 0) return nullptr;
  std::unique_ptr<BonsaiEnsemble> ensemble(new BonsaiEnsemble(inInputs, inOutputs));
  ensemble->mCursor = ioCursor;
  ensemble->mRemaining = ioRemaining;
  ensemble->mSuccess = false;
  int32_t header[3] = {};
  if (ensemble->mRemaining >= sizeof header && std::memcmp(ensemble->mCursor, &inInputs, 4) == 0 &&
      std::memcmp(ensemble->mCursor + 4, &inOutputs, 4) == 0) {
    ensemble->Take(header, sizeof header);
    int32_t scaleCount = -1;
    bool ok = ensemble->Take(&scaleCount, 4) && header[2] >= 0;
    if (ok && scaleCount != 0) {
      ok = scaleCount == inOutputs && ensemble->mRemaining / 4 >= size_t(scaleCount);
      if (ok) {
        ensemble->mScales.resize(size_t(scaleCount));
        ensemble->Take(ensemble->mScales.data(), size_t(scaleCount) * 4);
        ensemble->mWork.resize(size_t(scaleCount));
      }
    }
    const float* scales = ensemble->mScales.empty() ? nullptr : ensemble->mScales.data();
    for (int32_t t = 0; ok && t < header[2]; ++t) {
      std::unique_ptr<BonsaiTree> tree(ensemble->ReadNode(scales));
      ok = tree != nullptr;
      if (ok) ensemble->mTrees.push_back(std::move(tree));
    }
    ensemble->mSuccess = ok;
  }
  // The cursor moves on whatever happened, as far as the reading went.
  ioCursor = ensemble->mCursor;
  ioRemaining = ensemble->mRemaining;
  const bool success = ensemble->mSuccess;
  ensemble->mCursor = nullptr;
  ensemble->mRemaining = 0;
  if (!success) return nullptr;
  return ensemble;
}

}  // namespace vek::gfx
