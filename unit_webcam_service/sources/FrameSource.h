// Every producer of camera or media frames is a FrameSource: a property handler with a state, an
// observer told of every state change, a frame callback told of every new frame, and the frames
// themselves (one image per view). Side interfaces (timeline, movie, DVD, subtitles, models) are
// reached only through the As... operations.
#pragma once

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/gfx/image/ImageDescriptor.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "vek/MBString.h"
#include "vek/Path.h"
#include "vek/PropertyHandler.h"
#include "vek/Status.h"
#include "vek/VirtualCallback.h"

#include <memory>
#include <vector>

namespace lumora {

// Source states, shared by every source and its observers.
enum SourceState : int {
  kSourceStarting = 1,
  kSourceWaiting = 2,  // waiting for the turn to build
  kSourceFailed = 3,
  kSourceRunning = 4,
  kSourceStopping = 5,
  kSourceStopped = 6,  // initial and final
};

// View kinds of GetViewKind.
enum SourceViewKind : int {
  kViewKindColour = 0,
  kViewKindDeclaredDepth = 1,
  kViewKindDepthCamera = 2,
  kViewKindDepthSecond = 3,
};

class AnimatedSource;
class MovieSource;
class DVDSource;
class SubtitleSource;
class ModelSource;

using SourceCallback = std::unique_ptr<vek::VirtualCallback<void>>;

class FrameSource : public vek::PropertyHandler {
public:
  // Stops asynchronously; the source ends in state 6.
  virtual void Shutdown() = 0;
  virtual void SetObserver(SourceCallback inObserver) = 0;
  virtual void SetFrameCallback(SourceCallback inCallback) = 0;
  // The state; in state 3 the last error is copied into outStatus when that has no error yet.
  virtual int GetState(vek::Status* outStatus = nullptr) = 0;
  virtual bool SaveMediaInfo() = 0;
  virtual bool IsNotDVD() = 0;
  virtual bool HasDecoderStereoInterface() = 0;
  virtual MovieSource* AsMovieSource() = 0;
  virtual AnimatedSource* AsAnimatedSource() = 0;
  virtual DVDSource* AsDVDSource() = 0;
  virtual SubtitleSource* AsSubtitleSource() = 0;
  virtual ModelSource* AsModelSource() = 0;
  // The layout of the frames that GetFrame returns.
  virtual bool GetFormat(vek::gfx::ImageDescriptor& outDescriptor) = 0;
  virtual void GetLayout(vek::gfx::StereoLayout& ioLayout, bool& outLayoutKnown, bool& outSecondViewIsDepth,
                         int& outViewCount) = 0;
  virtual int GetViewKind(int inView) = 0;
  virtual void GetStoredLayout(vek::gfx::StereoLayout& ioLayout) = 0;
  virtual bool IsLayoutEnabled() = 0;
  // Number of the newest frame, -1 when none.
  virtual int GetLatestFrameNumber() = 0;
  virtual int GetChangeCount() = 0;
  // One image per view of the newest frame, held until ReleaseFrame; the frame number, or -1 when
  // not every view has an image.
  virtual int ReadViews(std::vector<vek::gfx::Image>& outViews) = 0;
  // ReadViews with the source's rotation applied.
  virtual int GetViews(std::vector<vek::gfx::Image>& outViews) = 0;
  virtual void ReleaseFrame() = 0;
  virtual bool GetFrame(vek::gfx::Image& outImage) = 0;
  virtual bool GetFrameRGB(vek::gfx::Image& outImage) = 0;
  virtual bool GetLayoutFlag() = 0;
  virtual bool IsDynamic() = 0;
  virtual int GetRefreshCount() = 0;
  virtual vek::MBString GetDescription() = 0;
  virtual std::vector<vek::MBString> GetInfoLines() = 0;
  virtual vek::Path GetPath() = 0;
};

}  // namespace lumora
