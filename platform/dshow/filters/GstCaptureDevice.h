// The GStreamer side of a capture device: what it can deliver (capabilities read from its caps)
// and a live pipeline that delivers one format to an appsink. A V4L2 camera is v4l2src on its
// node; a test-pattern device is a live videotestsrc (encoded by jpegenc for MJPG). Pipelines
// are put together element by element from checked values, never from a pipeline description.
#pragma once

#include "platform/devices/DeviceRecords.h"
#include "platform/dshow/DShowCodes.h"
#include "platform/gst/GstBusPump.h"
#include "platform/gst/GstCaps.h"
#include "platform/gst/GstSamples.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::dshow {

// One format at a range of sizes and frame rates.
struct CaptureCapability {
  gst::VideoFormat mFormat;  // the type offered: the largest size at the fastest rate
  int mMinWidth = 0, mMaxWidth = 0, mMinHeight = 0, mMaxHeight = 0;
  int mStepX = 1, mStepY = 1;
  // Frame rates, fastest first: a list of discrete ones, or (mRateRange) the first two are the
  // fastest and slowest of a continuous range.
  struct Rate {
    REFERENCE_TIME mInterval = 0;
    int mNumerator = 0;
    int mDenominator = 1;
  };
  std::vector<Rate> mRates;
  bool mRateRange = false;

  bool TakesSize(int inWidth, int inHeight) const;
  // The rate the device runs at for a requested interval: the nearest it supports.
  Rate NearestRate(REFERENCE_TIME inRequested) const;
};

class GstCaptureDevice {
public:
  // A test-pattern device: the pattern must be one videotestsrc knows, every format one of the
  // table's. E_INVALIDARG otherwise.
  static HRESULT OpenTestPattern(const std::string& inPattern, const std::vector<devices::DeviceFormat>& inFormats,
                                 std::unique_ptr<GstCaptureDevice>& outDevice);
  // A V4L2 node (an absolute path to a character device); its formats, sizes and intervals come
  // from the driver through v4l2src's caps. ERROR_FILE_NOT_FOUND for a path that is no device.
  static HRESULT OpenV4l2(const std::string& inNode, std::unique_ptr<GstCaptureDevice>& outDevice);

  ~GstCaptureDevice();

  const std::vector<CaptureCapability>& Capabilities() const { return mCapabilities; }
  // The capability a format belongs to (size taken, rate anywhere); -1 when none.
  int FindCapability(const gst::VideoFormat& inFormat) const;

  // What a started pipeline hands over, on its own streaming thread: every frame as it reaches
  // the sink, and the end of a stream (a device that went away).
  struct Handlers {
    std::function<void(GstSample*)> mOnSample;
    std::function<void()> mOnEnd;
    std::function<void(HRESULT)> mOnError;  // from the bus thread
  };

  // Builds and plays the pipeline for a format.
  HRESULT Start(const gst::VideoFormat& inFormat, Handlers inHandlers);
  REFERENCE_TIME Age(GstSample* inSample);
  // Returns once the streaming thread has left the handlers for good. Not from a handler.
  void Stop();

private:
  GstCaptureDevice() = default;

  std::string mNode;     // V4L2
  int mPattern = -1;     // test pattern: videotestsrc's pattern value
  std::vector<CaptureCapability> mCapabilities;
  gst::ElementPtr mPipeline;
  gst::ElementPtr mSink;
  std::unique_ptr<gst::GstBusPump> mBus;
  std::unique_ptr<Handlers> mHandlers;  // the sink's callbacks point here while it plays
};

}  // namespace platform::dshow
