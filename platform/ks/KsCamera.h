// A camera as an application opens it: one opening of a kernel-streaming device (one filter on the
// host). It answers what the pin factories offer (their data ranges, the driver's format for a
// proposed range) and creates a capture pin with a format, which then streams (KsCameraPin).
// The opening lasts while the camera or one of its pins is there; its end, or the application's
// death, closes the pin and the filter on the host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ks/KsCameraPin.h"
#include "platform/ks/KsClient.h"

namespace platform::ks {

class KsCamera {
public:
  // Opens the camera at a host's socket (KsCameraInfo::endpoint). Null with *outStatus set on
  // failure.
  static std::unique_ptr<KsCamera> Open(const std::string& inEndpoint, NTSTATUS* outStatus = nullptr);
  // Over an opening already made (a loopback opening in tests).
  static std::unique_ptr<KsCamera> Adopt(std::unique_ptr<KsClient> inOpening);

  ~KsCamera();
  KsCamera(const KsCamera&) = delete;
  KsCamera& operator=(const KsCamera&) = delete;

  NTSTATUS PinFactoryCount(ULONG& outCount);
  // The first output pin factory of the video-capture category.
  NTSTATUS FindCapturePin(ULONG& outPinFactory);

  // The pin factory's data ranges in the driver's order, each FormatSize bytes.
  NTSTATUS DataRanges(ULONG inPinFactory, std::vector<std::vector<uint8_t>>& outRanges);
  // The video-info ranges among them (others are left out).
  NTSTATUS VideoRanges(ULONG inPinFactory, std::vector<KS_DATARANGE_VIDEO>& outRanges);

  // The format the driver makes of a range the caller proposes (its intersect handler); the size
  // is asked first.
  NTSTATUS Intersect(ULONG inPinFactory, const KSDATARANGE& inRange, std::vector<uint8_t>& outFormat);

  // Creates a pin with the format and makes its stream buffers: inBuffers of them, or as many as
  // the driver's framing asks (at least two) when 0, each as large as the framing's frame size and
  // the format's sample size. inWithClock gives the pin a reference clock.
  NTSTATUS CreatePin(ULONG inPinFactory, const KSDATAFORMAT& inFormat, bool inWithClock, uint32_t inBuffers,
                     std::unique_ptr<KsCameraPin>& outPin);

  // Whether the host is still there.
  bool IsConnected() const;
  KsClient& Opening() { return *mOpening; }

private:
  explicit KsCamera(std::shared_ptr<KsClient> inOpening) : mOpening(std::move(inOpening)) {}
  NTSTATUS PinProperty(ULONG inPinFactory, ULONG inId, std::vector<uint8_t>& outAnswer);

  std::shared_ptr<KsClient> mOpening;
};

// The format a video-info range gives at a frame rate: the range's video info header with
// AvgTimePerFrame for the rate (the range's own when inFramesPerSecond is not above 0) and the
// bit rate to match.
KS_DATAFORMAT_VIDEOINFOHEADER MakeVideoFormat(const KS_DATARANGE_VIDEO& inRange, double inFramesPerSecond);

}  // namespace platform::ks
