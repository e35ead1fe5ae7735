// The frame side of a DirectShow source: its video renderers (one per view, in view order) read
// as the source's frames and movie queries. The source owns one, fills it while it builds and tears
// down its graph, and forwards its frame-source and movie operations to it. The renderers belong to
// the graph; the list does not reference them, so the source empties it before releasing the graph.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/sources/MovieSource.h"
#include "unit_webcam_service/win/DSSVideoRenderer.h"
#include "vek/CriticalSection.h"
#include "vek/MBString.h"

#include <vector>

namespace lumora {

template <class T>
class DSSFrameReader {
public:
  // The source's timeline lock, taken before any renderer's frame lock.
  explicit DSSFrameReader(vek::CriticalSection& inTimelineLock) : mTimelineLock(inTimelineLock) {}

  // The graph side (the source's command thread).
  void SetGraphReady(bool inReady);
  bool IsGraphReady();
  void SetRenderers(const std::vector<DSSVideoRenderer<T>*>& inRenderers);
  std::vector<DSSVideoRenderer<T>*> GetRenderers();
  void SetConnectionLines(const std::vector<vek::MBString>& inLines);

  // The frame-source operations.
  // The first renderer's output layout when the graph is ready; whether the layout is valid.
  bool GetFormat(vek::gfx::ImageDescriptor& ioLayout);
  // The newest frame of every renderer; the sum of their frame numbers, or -1 unless every one gave
  // a frame. Each successful call is followed by ReleaseFrame.
  int ReadViews(std::vector<vek::gfx::Image>& outViews);
  // The first renderer's frame last read, without taking a new one.
  bool GetFrame(vek::gfx::Image& outImage);
  // Ends every renderer's claim; the number of renderers.
  int ReleaseFrame();
  int GetLatestFrameNumber();
  std::vector<vek::MBString> GetInfoLines();

  // The movie queries, answered from the first renderer.
  bool GetMovieInfo(FrameStatistics& outStatistics);
  bool GetStreamInfo(PinConnectionInfo& outInfo);
  // For renderers made afterwards.
  void SetZeroCopy(bool inZeroCopy);
  bool GetZeroCopy();
  // Whether the first renderer's upstream filter uses the renderer's own allocator, with its
  // samples out and its buffer count.
  bool GetBufferState(int& outOutstanding, int& outCount);

private:
  vek::CriticalSection& mTimelineLock;
  bool mGraphReady = false;
  bool mZeroCopy = true;
  std::vector<DSSVideoRenderer<T>*> mRenderers;
  std::vector<vek::MBString> mConnectionLines;
};

}  // namespace lumora
