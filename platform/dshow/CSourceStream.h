// CSourceStream: an output pin of a CSource that fills and delivers samples on its own thread
// from the filter's pause until its stop. FillBuffer returning S_FALSE ends the stream (end of
// stream is sent downstream). RestartStreaming lets a seek or format change happen between two
// samples: the thread is stopped with a flush, the change is made, and streaming resumes with a
// new segment.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/dshow/CBaseOutputPin.h"

namespace platform::dshow {

class CSource;

class CSourceStream : public CBaseOutputPin {
public:
  CSourceStream(const char* inObjectName, HRESULT* outResult, CSource* inFilter, LPCOLESTR inName);
  ~CSourceStream() override;

  virtual HRESULT FillBuffer(IMediaSample* inSample) = 0;
  virtual HRESULT OnThreadCreate();
  virtual HRESULT OnThreadDestroy();
  virtual HRESULT OnThreadStartPlay();

  // Accepts exactly the types GetMediaType offers.
  HRESULT CheckMediaType(const CMediaType* inType) override;

  HRESULT Active() override;
  HRESULT Inactive() override;

  // Stops the thread (flushing downstream), runs inChange, sends inSegmentStart as a new segment
  // and starts the thread again when the filter is active.
  HRESULT RestartStreaming(const std::function<void()>& inChange, REFERENCE_TIME inSegmentStart, double inRate);
  bool ThreadExists() const { return mThread.joinable(); }

protected:
  virtual HRESULT DoBufferProcessingLoop();
  bool StopRequested() const { return mStopRequested; }

  CSource* const mSource;

private:
  void StartThread();
  void StopThread();

  std::thread mThread;
  std::atomic<bool> mStopRequested{false};
};

}  // namespace platform::dshow
