#include "unit_webcam_service/win/DSSFrameReader.h"

#include "vek/AutoLock.h"

namespace lumora {

using platform::dshow::CBaseRenderer;
using platform::dshow::CBaseVideoRenderer;
using vek::AutoLock;

template <class T>
void DSSFrameReader<T>::SetGraphReady(bool inReady) {
  AutoLock lock(mTimelineLock);
  mGraphReady = inReady;
}

template <class T>
bool DSSFrameReader<T>::IsGraphReady() {
  AutoLock lock(mTimelineLock);
  return mGraphReady;
}

template <class T>
void DSSFrameReader<T>::SetRenderers(const std::vector<DSSVideoRenderer<T>*>& inRenderers) {
  AutoLock lock(mTimelineLock);
  mRenderers = inRenderers;
}

template <class T>
std::vector<DSSVideoRenderer<T>*> DSSFrameReader<T>::GetRenderers() {
  AutoLock lock(mTimelineLock);
  return mRenderers;
}

template <class T>
void DSSFrameReader<T>::SetConnectionLines(const std::vector<vek::MBString>& inLines) {
  AutoLock lock(mTimelineLock);
  mConnectionLines = inLines;
}

template <class T>
bool DSSFrameReader<T>::GetFormat(vek::gfx::ImageDescriptor& ioLayout) {
  AutoLock lock(mTimelineLock);
  if (mGraphReady && !mRenderers.empty()) ioLayout = mRenderers.front()->GetOutputLayout();
  return ioLayout.IsValid();
}

template <class T>
int DSSFrameReader<T>::ReadViews(std::vector<vek::gfx::Image>& outViews) {
  AutoLock lock(mTimelineLock);
  if (!mGraphReady) return -1;
  outViews.resize(mRenderers.size());
  int sum = 0;
  bool every = true;
  for (size_t i = 0; i < mRenderers.size(); ++i) {
    vek::gfx::Image image;
    const int number = mRenderers[i]->AcquireLatestFrame(image);
    if (number >= 0) {
      outViews[i] = image;
      sum += number;
    } else {
      every = false;
    }
  }
  return every ? sum : -1;
}

template <class T>
bool DSSFrameReader<T>::GetFrame(vek::gfx::Image& outImage) {
  AutoLock lock(mTimelineLock);
  if (!mGraphReady || mRenderers.empty()) return false;
  return mRenderers.front()->GetCurrentFrame(outImage);
}

template <class T>
int DSSFrameReader<T>::ReleaseFrame() {
  AutoLock lock(mTimelineLock);
  for (DSSVideoRenderer<T>* renderer : mRenderers) renderer->ReleaseLastAcquired();
  return int(mRenderers.size());
}

template <class T>
int DSSFrameReader<T>::GetLatestFrameNumber() {
  AutoLock lock(mTimelineLock);
  if (!mGraphReady) return -1;
  int sum = 0;
  for (DSSVideoRenderer<T>* renderer : mRenderers) sum += renderer->GetLatestFrameNumber();
  return sum;
}

template <class T>
std::vector<vek::MBString> DSSFrameReader<T>::GetInfoLines() {
  AutoLock lock(mTimelineLock);
  return mConnectionLines;
}

template <class T>
bool DSSFrameReader<T>::GetMovieInfo(FrameStatistics& outStatistics) {
  AutoLock lock(mTimelineLock);
  if (mGraphReady && !mRenderers.empty()) outStatistics = mRenderers.front()->GetStatistics();
  return true;
}

template <class T>
bool DSSFrameReader<T>::GetStreamInfo(PinConnectionInfo& outInfo) {
  AutoLock lock(mTimelineLock);
  if (mGraphReady && !mRenderers.empty()) {
    mRenderers.front()->UpdateConnectionInfo();
    outInfo = mRenderers.front()->GetConnectionInfo();
  }
  return true;
}

template <class T>
void DSSFrameReader<T>::SetZeroCopy(bool inZeroCopy) {
  AutoLock lock(mTimelineLock);
  mZeroCopy = inZeroCopy;
}

template <class T>
bool DSSFrameReader<T>::GetZeroCopy() {
  AutoLock lock(mTimelineLock);
  return mZeroCopy;
}

template <class T>
bool DSSFrameReader<T>::GetBufferState(int& outOutstanding, int& outCount) {
  AutoLock lock(mTimelineLock);
  if (!mGraphReady || mRenderers.empty()) return false;
  DSSVideoRenderer<T>* first = mRenderers.front();
  outOutstanding = first->GetOwnAllocatorOutstanding();
  outCount = int(first->GetOwnAllocatorBufferCount());
  return first->UsesOwnAllocator();
}

template class DSSFrameReader<CBaseRenderer>;
template class DSSFrameReader<CBaseVideoRenderer>;

}  // namespace lumora
