#include "unit_webcam_service/playtime/torso/landmarks/LandmarkModelStream.h"

#include "unit_webcam_service/playtime/torso/landmarks/TreeRegressorLeaf.h"
#include "unit_webcam_service/playtime/torso/landmarks/TreeRegressorQLeaf.h"
#include "unit_webcam_service/playtime/torso/landmarks/TreeRegressorSplit.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace vek::gfx {

LandmarkModelStream::LandmarkModelStream(const uint8_t* inBytes, size_t inLength)
    : mInput(inBytes), mInputLength(inBytes ? inLength : 0) {
  if (mInputLength > 10 && mInput[0] == 0x1F && mInput[1] == 0x8B) {
    mCompressed = true;
    mWindow.reset(new (std::nothrow) uint8_t[kWindowSize]);
    mZ.next_in = const_cast<Bytef*>(mInput);
    mZ.avail_in = uInt(std::min<size_t>(mInputLength, UINT_MAX));
    // 31: a gzip wrapper around the deflate stream.
    if (!mWindow || inflateInit2(&mZ, 31) != Z_OK) {
      mWindow.reset();
      mStreamEnded = true;
    }
  } else {
    mEnd = mInputLength;
  }
}

LandmarkModelStream::~LandmarkModelStream() {
  if (mCompressed && mWindow) inflateEnd(&mZ);
}

void LandmarkModelStream::Refill() {
  if (!mCompressed || !mWindow) return;
  const size_t unread = mEnd - mPosition;
  if (unread > 0 && mPosition > 0) std::memmove(mWindow.get(), mWindow.get() + mPosition, unread);
  mPosition = 0;
  mEnd = unread;
  while (!mStreamEnded && mEnd < kWindowSize) {
    mZ.next_out = mWindow.get() + mEnd;
    mZ.avail_out = uInt(kWindowSize - mEnd);
    const int result = inflate(&mZ, Z_NO_FLUSH);
    mEnd = kWindowSize - mZ.avail_out;
    // A corrupt or cut stream ends the data as surely as its proper end does.
    if (result != Z_OK) mStreamEnded = true;
  }
}

bool LandmarkModelStream::ReadBytes(void* outData, size_t inCount) {
  const uint8_t* source = mCompressed ? mWindow.get() : mInput;
  uint8_t* out = static_cast<uint8_t*>(outData);
  while (inCount > 0) {
    if (mPosition == mEnd) {
      Refill();
      if (mPosition == mEnd) return false;
    }
    const size_t take = std::min(inCount, mEnd - mPosition);
    std::memcpy(out, source + mPosition, take);
    out += take;
    mPosition += take;
    inCount -= take;
  }
  return true;
}

bool LandmarkModelStream::Holds(int32_t inCount, size_t inBytesEach, int32_t inCap) const {
  if (inCount < 0) return false;
  if (mCompressed) return inCount <= inCap;
  return size_t(inCount) <= (mEnd - mPosition) / std::max<size_t>(inBytesEach, 1);
}

TreeRegressorNode* LandmarkModelStream::ReadTree(int32_t inLandmarkCount, float inStep, int32_t inFeatureCount,
                                                 int inDepth) {
  if (inDepth > kMaxTreeDepth) return nullptr;
  uint8_t flag = 0;
  if (!ReadBytes(&flag, 1)) return nullptr;
  if (flag != 0) {
    int32_t fields[3];
    if (!ReadBytes(fields, sizeof fields)) return nullptr;
    if (fields[0] < 0 || fields[0] >= inFeatureCount || fields[1] < 0 || fields[1] >= inFeatureCount) return nullptr;
    std::unique_ptr<TreeRegressorSplit> split(new (std::nothrow) TreeRegressorSplit(fields[0], fields[1], fields[2]));
    if (!split) return nullptr;
    split->mFirst.reset(ReadTree(inLandmarkCount, inStep, inFeatureCount, inDepth + 1));
    if (!split->mFirst) return nullptr;
    split->mSecond.reset(ReadTree(inLandmarkCount, inStep, inFeatureCount, inDepth + 1));
    if (!split->mSecond) return nullptr;
    return split.release();
  }
  const size_t count = 2 * size_t(inLandmarkCount);
  if (inStep == 0.0f) {
    std::vector<float> offsets(count);
    if (!ReadBytes(offsets.data(), count * sizeof(float))) return nullptr;
    return new (std::nothrow) TreeRegressorLeaf(std::move(offsets));
  }
  std::vector<int8_t> offsets(count);
  if (!ReadBytes(offsets.data(), count)) return nullptr;
  return new (std::nothrow) TreeRegressorQLeaf(inStep, std::move(offsets));
}

}  // namespace vek::gfx
