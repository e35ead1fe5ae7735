#include "unit_webcam_service/sources/IntelRealSenseBaseStream.h"

#include "vek/AutoLock.h"

#include <cstring>

namespace lumora {

IntelRealSenseBaseStream::~IntelRealSenseBaseStream() = default;

bool IntelRealSenseBaseStream::Configure(platform::realsense::SenseManager*) { return true; }

bool IntelRealSenseBaseStream::SetOutputSize(int, int) { return false; }

bool IntelRealSenseBaseStream::ProcessFrame(platform::realsense::SenseManager*, platform::realsense::Segmentation*) {
  return false;
}

bool IntelRealSenseBaseStream::ReadNewest(vek::gfx::Image& outImage, int& outFrameNumber) {
  vek::AutoLock lock(mStatisticsLock);
  // A reader that comes back without releasing is done with what it held.
  if (mReadSlot >= 0) mBuffer.Release(mReadSlot);
  vek::gfx::Image image;
  mReadSlot = mBuffer.AcquireRead(image, false);
  outFrameNumber = mFrameNumber;
  if (mReadSlot < 0) return false;
  if (mReadSlot != mLastReadSlot) {
    ++mFramesRead;
    mStatistics.mSkippedByReader = mStatistics.mReceived - mFramesRead;
    mLastReadSlot = mReadSlot;
  }
  mReadImage = image;
  outImage = std::move(image);
  return true;
}

void IntelRealSenseBaseStream::ReleaseRead() {
  vek::AutoLock lock(mStatisticsLock);
  if (mReadSlot < 0) return;
  mBuffer.Release(mReadSlot);
  mReadSlot = -1;
  mReadImage.Reset();
}

bool IntelRealSenseBaseStream::CopyLastRead(vek::gfx::Image& outImage) {
  vek::AutoLock lock(mStatisticsLock);
  // Once released, the slot is the capture thread's to rewrite: only a held frame is copied.
  if (mReadSlot < 0 || !mReadImage.IsValid()) return false;
  vek::gfx::Image copy(mReadImage.GetWidth(), mReadImage.GetHeight(), mReadImage.GetFormat());
  if (!copy.IsValid()) return false;
  const size_t rowBytes = size_t(mReadImage.GetWidth()) * size_t(mReadImage.GetBytesPerPixel());
  for (int y = 0; y < int(mReadImage.GetHeight()); ++y)
    std::memcpy(copy.GetWritableRow(y), mReadImage.GetRow(y), rowBytes);
  outImage = std::move(copy);
  return outImage.IsValid();
}

int IntelRealSenseBaseStream::GetFrameNumber() {
  vek::AutoLock lock(mStatisticsLock);
  return mFrameNumber;
}

FrameStatistics IntelRealSenseBaseStream::GetStatistics() {
  vek::AutoLock lock(mStatisticsLock);
  return mStatistics;
}

void IntelRealSenseBaseStream::CountDropped() {
  vek::AutoLock lock(mStatisticsLock);
  ++mStatistics.mDropped;
  ++mStatistics.mDropEvents;
  mStatistics.mReadFrameNumber = mStatistics.mReceived + mStatistics.mDropped;
}

void IntelRealSenseBaseStream::CountWritten() {
  vek::AutoLock lock(mStatisticsLock);
  ++mFrameNumber;
  ++mStatistics.mReceived;
  mStatistics.mReadFrameNumber = mStatistics.mReceived + mStatistics.mDropped;
}

}  // namespace lumora
