#include "unit_webcam_service/gfx/buffers/SharedBufferImpl.h"

#include "vek/FrameSections.h"

#include "platform/sync/Sections.h"
#include "platform/sync/SyncCodes.h"

#include "vek/AutoLock.h"
#include "vek/PixelFormat.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace vek::gfx {

void SharedBufferImpl::MakeNames(const MBString& inBaseName, bool inGlobal, int32_t inDigits, int32_t inIndex,
                                 MBString& outName, MBString& outKernelName) {
  char format[16];
  std::snprintf(format, sizeof(format), "%%0%dd", inDigits);
  char number[32];
  std::snprintf(number, sizeof(number), format, inIndex);
  const std::string leaf = inBaseName.ToUTF8() + number;
  if (inGlobal) {
    outName = MBString("Global\\" + leaf + lumora::kFrameSectionSuffix);
    outKernelName = MBString("\\BaseNamedObjects\\" + leaf + lumora::kFrameSectionSuffix);
  } else {
    outName = MBString(leaf);
    outKernelName = MBString();
  }
}

SharedBufferImpl::SharedBufferImpl(int32_t inIndex, const MBString& inBaseName, bool inGlobal, int32_t inDigits,
                                   const ImageDescriptor& inDescriptor, int32_t inKey)
    : mIndex(inIndex), mDescriptor(inDescriptor), mKey(inKey) {
  // Not the null access list the pool was once given: the sections get the machine's default, so
  // only the service writes them, and the driver and the root's group may read them.
  MakeNames(inBaseName, inGlobal, inDigits, inIndex, mName, mKernelName);
  if (!mDescriptor.IsValid()) return;
  const uint64_t size =
      GetImageDataSize64(mDescriptor.mFormat, static_cast<uint32_t>(mDescriptor.mStride), mDescriptor.mHeight);
  if (size == 0 || size > 0xFFFFFFFFull - 4) return;
  if (platform::sync::CreateSection(mSection, mName.ToUTF8(), size + 4) != platform::sync::kSuccess) return;
  if (mView.Map(mSection, platform::sync::SectionAccess::ReadWrite, 0, size + 4) != platform::sync::kSuccess) {
    mSection.Close();
    return;
  }
  uint8_t* base = static_cast<uint8_t*>(mView.Data());
  const uint32_t count = static_cast<uint32_t>(size);
  const uint8_t bytes[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
  std::memcpy(base, bytes, 4);
  mImage = Image(mDescriptor, base + 4, ImageDataKind_Dumb);
}

SharedBufferImpl::~SharedBufferImpl() {
  { AutoLock lock(mLock); }
  mImage.Reset();
  mView.Unmap();
  mSection.Close();
}

int64_t SharedBufferImpl::GetSequence() const {
  AutoLock lock(mLock);
  return mSequence;
}

bool SharedBufferImpl::GetImage(Image& outImage) {
  AutoLock lock(mLock);
  if (!mWriting) return false;
  outImage = mImage;
  return outImage.IsValid();
}

bool SharedBufferImpl::GetTime(Duration& outTime) const {
  AutoLock lock(mLock);
  if (!mTimeValid) return false;
  outTime = mTime;
  return true;
}

bool SharedBufferImpl::SetTime(const Duration& inTime) {
  AutoLock lock(mLock);
  if (!mWriting) return false;
  mTime = inTime;
  mTimeValid = true;
  return true;
}

bool SharedBufferImpl::TryClaim(int64_t inSequence, bool inNewFrame) {
  AutoLock lock(mLock);
  if (mMarked || mWriting || mReaders > 0) return false;
  mWriting = true;
  mSequence = inSequence;
  mNewFrame = inNewFrame;
  return true;
}

bool SharedBufferImpl::TryAddReader() {
  AutoLock lock(mLock);
  if (mMarked || mWriting || mSequence < 0) return false;
  ++mReaders;
  return true;
}

void SharedBufferImpl::ReleaseUse(bool* outEndedWrite, bool* outNewFrame) {
  AutoLock lock(mLock);
  const bool wasWriting = mWriting;
  if (mWriting) {
    mWriting = false;
  } else if (mReaders > 0) {
    --mReaders;
  }
  if (outEndedWrite) *outEndedWrite = wasWriting;
  if (outNewFrame) *outNewFrame = wasWriting && mNewFrame;
}

Image* SharedBufferImpl::GetClaimedImage() {
  AutoLock lock(mLock);
  return mWriting && mImage.IsValid() ? &mImage : nullptr;
}

void SharedBufferImpl::Unpublish() {
  AutoLock lock(mLock);
  if (mWriting) mSequence = -1;
}

void SharedBufferImpl::Mark() {
  AutoLock lock(mLock);
  mMarked = true;
}

bool SharedBufferImpl::IsDeletable() const {
  AutoLock lock(mLock);
  return mMarked && !mWriting && mReaders == 0;
}

bool SharedBufferImpl::IsWriting() const {
  AutoLock lock(mLock);
  return mWriting;
}

int32_t SharedBufferImpl::GetReaders() const {
  AutoLock lock(mLock);
  return mReaders;
}

}  // namespace vek::gfx
