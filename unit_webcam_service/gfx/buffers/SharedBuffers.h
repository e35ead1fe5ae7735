// The pool of named shared-memory frame buffers through which the service hands frames to the
// virtual-camera driver. Each buffer is one section: a 32-bit little-endian byte count followed by
// the pixels of one image. The processing thread claims a master-format buffer, draws into it and
// releases it; the conversion thread then fills one buffer per other stream format from it; output
// streams take the newest buffer of their format and keep a reader use until the driver returns
// the buffer's index (the frame token).
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"

#include "vek/Duration.h"
#include "vek/MBString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::gfx {

class SharedBuffer {
public:
  // The buffer's number in its name; the frame token handed to the driver.
  virtual int32_t GetIndex() const = 0;
  virtual const MBString& GetName() const = 0;
  // The name the driver opens the section by (empty for a pool that is not global).
  virtual const MBString& GetKernelName() const = 0;
  virtual int64_t GetSequence() const = 0;
  virtual const ImageDescriptor& GetImageDescriptor() const = 0;
  // Only while claimed for writing: the image over the section's pixels, and whether it is valid.
  // Otherwise false, with outImage unchanged.
  virtual bool GetImage(Image& outImage) = 0;
  // The image for reading, by holders of a reader use.
  virtual const Image* GetImagePointer() const = 0;
  virtual bool GetTime(Duration& outTime) const = 0;
  // Only while claimed for writing.
  virtual bool SetTime(const Duration& inTime) = 0;
  virtual int32_t GetKey() const = 0;
  // Only while claimed for writing: the release then gives the buffer back without a new frame.
  virtual void Unpublish() = 0;
  virtual ~SharedBuffer() = default;
};

class SharedBuffers {
public:
  virtual ~SharedBuffers() = default;

  // A buffer of exactly this descriptor and key claimed for writing, or null. A negative sequence
  // takes the next number of the pool's counter (a master frame); another is stored as given.
  virtual SharedBuffer* Acquire(const ImageDescriptor& inDescriptor, int64_t inSequence, int32_t inKey) = 0;
  // The buffer of this descriptor and key holding the newest frame, with one reader use, or null.
  virtual SharedBuffer* FindNewest(const ImageDescriptor& inDescriptor, int32_t inKey) = 0;
  // A token returned by the driver: gives back one reader use handed out with that index.
  virtual void ReleaseByIndex(int32_t inIndex) = 0;
  // The driver went without returning its tokens: gives back every reader use handed out with an
  // index and not returned yet, as if each token had come back.
  virtual void ReleaseAllTokens() = 0;
  // Ends the write claim or one reader use; null is ignored.
  virtual void Release(SharedBuffer* inBuffer) = 0;
  virtual void Stop() = 0;
  virtual void Restart() = 0;
  virtual void SetFormats(const ImageDescriptor& inMaster, const std::vector<ImageDescriptor>& inAllowed) = 0;
  virtual ImageDescriptor GetMasterFormat() = 0;

  // The service's pool is global, with events; its name parts are the driver protocol's.
  static std::unique_ptr<SharedBuffers> Create(const MBString& inBaseName, bool inGlobal, int32_t inCount,
                                               int32_t inDigits, bool inEvents);
};

}  // namespace vek::gfx
