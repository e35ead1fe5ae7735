// Hands frames from one producer thread to one consumer thread through three image slots without
// copying pixels and without either side waiting for the other's work. Newest-first: the reader
// always gets the latest frame and the writer may drop unread ones. Oldest-first: frames are read
// in order and the writer never drops an unread one.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"

#include "vek/CriticalSection.h"
#include "vek/Duration.h"

#include <cstdint>

namespace vek::gfx {

class TripleBuffer {
public:
  enum SlotState : int32_t {
    kEmpty = 0,     // never written
    kFull = 1,      // a frame no reader has taken
    kReading = 2,   // a reader holds the frame
    kConsumed = 3,  // read and released; may be read again or overwritten
    kWriting = 4,   // the producer is filling it
  };
  static constexpr int mNumBuffers = 3;

  // Newest-first when inMode is non-zero.
  explicit TripleBuffer(int inMode);
  ~TripleBuffer();
  TripleBuffer(const TripleBuffer&) = delete;
  TripleBuffer& operator=(const TripleBuffer&) = delete;

  // Claims a slot for writing and gives its image (shared storage, so writes land in the slot),
  // made anew when its layout differs from inLayout. With inKeepUnread, -1 while the newest frame
  // is still unread. -1 when no slot can be written.
  int AcquireWrite(const ImageDescriptor& inLayout, Image& outImage, bool inKeepUnread);
  // Stores a finished frame (sharing its storage) in the slot AcquireWrite would choose.
  bool Push(const Image& inImage, const Duration& inTime);
  // Claims a frame for reading: a full slot, or with inNewOnly false also a consumed one. -1, and
  // outImage unchanged, when there is none.
  int AcquireRead(Image& outImage, bool inNewOnly);
  // Ends a claim: reading becomes consumed, writing becomes full. Other indices and states are ignored.
  void Release(int inIndex);
  // Gives back a slot claimed for writing that was not filled: it holds no frame any more, so no
  // reader gets it, and the writer may claim it again. Other indices and states are ignored.
  void AbortWrite(int inIndex);

  Duration GetTime(int inIndex);
  void SetTime(int inIndex, const Duration& inTime);

  // For inspection.
  int32_t GetState(int inIndex);
  int32_t GetSequence(int inIndex);

private:
  int FindWritableSlot(bool inKeepUnread);

  bool mNewestFirst;
  Image mImages[mNumBuffers];
  Duration mTimes[mNumBuffers];
  int32_t mStates[mNumBuffers] = {kEmpty, kEmpty, kEmpty};
  int32_t mSequences[mNumBuffers] = {-1, -1, -1};
  int32_t mNextSequence = 0;
  CriticalSection mLock;
};

}  // namespace vek::gfx
