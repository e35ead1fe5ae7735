// One frame buffer of the shared pool: one named section holding the byte count and one image.
// The claim and reader fields change only under the buffer's lock, which is always taken inside
// the pool's lock (the conversion thread ends its own uses under this lock alone).
#pragma once

#include "unit_webcam_service/gfx/buffers/SharedBuffers.h"

#include "platform/sync/Handle.h"
#include "platform/sync/SectionView.h"

#include "vek/CriticalSection.h"

namespace vek::gfx {

class SharedBufferImpl : public SharedBuffer {
public:
  // Creates and maps the section; on failure the buffer exists without an image.
  SharedBufferImpl(int32_t inIndex, const MBString& inBaseName, bool inGlobal, int32_t inDigits,
                   const ImageDescriptor& inDescriptor, int32_t inKey);
  ~SharedBufferImpl() override;
  SharedBufferImpl(const SharedBufferImpl&) = delete;
  SharedBufferImpl& operator=(const SharedBufferImpl&) = delete;

  int32_t GetIndex() const override { return mIndex; }
  const MBString& GetName() const override { return mName; }
  const MBString& GetKernelName() const override { return mKernelName; }
  int64_t GetSequence() const override;
  const ImageDescriptor& GetImageDescriptor() const override { return mDescriptor; }
  bool GetImage(Image& outImage) override;
  const Image* GetImagePointer() const override { return &mImage; }
  bool GetTime(Duration& outTime) const override;
  bool SetTime(const Duration& inTime) override;
  int32_t GetKey() const override { return mKey; }

  // Section names for an index: "Global\" + base + NN + "Global" and its kernel form for a global
  // pool, base + NN (no kernel name) otherwise.
  static void MakeNames(const MBString& inBaseName, bool inGlobal, int32_t inDigits, int32_t inIndex,
                        MBString& outName, MBString& outKernelName);

  // Claims the buffer for writing when it is not marked, written or read.
  bool TryClaim(int64_t inSequence, bool inNewFrame);
  // Adds a reader use when the buffer is not marked or written and holds a frame.
  bool TryAddReader();
  // Ends the write claim, else one reader use. outEndedWrite and outNewFrame tell what was ended.
  void ReleaseUse(bool* outEndedWrite = nullptr, bool* outNewFrame = nullptr);
  // The section's image while the buffer is claimed for writing, else null. The conversion thread
  // draws through it, so a conversion makes no image copy.
  Image* GetClaimedImage();
  // Takes back the sequence of the current claim, so the frame is never read.
  void Unpublish() override;
  void Mark();
  bool IsDeletable() const;
  bool IsWriting() const;
  int32_t GetReaders() const;
  bool Matches(const ImageDescriptor& inDescriptor, int32_t inKey) const {
    return mKey == inKey && mDescriptor == inDescriptor;
  }

private:
  int32_t mIndex;
  MBString mName;
  MBString mKernelName;
  ImageDescriptor mDescriptor;
  Image mImage;
  platform::sync::Handle mSection;
  platform::sync::SectionView mView;
  bool mTimeValid = false;
  Duration mTime;
  int64_t mSequence = -1;
  int32_t mKey;
  bool mWriting = false;
  int32_t mReaders = 0;
  bool mMarked = false;
  bool mNewFrame = false;
  mutable CriticalSection mLock;
};

}  // namespace vek::gfx
