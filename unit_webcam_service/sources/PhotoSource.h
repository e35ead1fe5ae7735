// A still photo as a frame source: a single image, an image with its depth map, or numbered views;
// or a model file ("lumorashelfcast") holding a photo and an animated 3D model that a device can
// render. The file is loaded once on a loader thread, then one frame is published; the timeline
// drives the model's rotation and announces the frame again.
#pragma once

#include "unit_webcam_service/render/Matrix4d.h"
#include "unit_webcam_service/render/PhotoRef.h"
#include "unit_webcam_service/render/SceneGraph.h"
#include "unit_webcam_service/render/SceneModel.h"
#include "unit_webcam_service/sources/AnimatedSourceImpl.h"
#include "unit_webcam_service/sources/ModelSource.h"
#include "vek/Mutex.h"
#include "vek/Status.h"
#include "vek/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace lumora {

class RenderTask;

// The photo source's rows of the error table.
inline constexpr uint32_t ecPSLoadFailed = 0x40370000;
inline constexpr uint32_t ecPSLoadFailedNewerVersion = 0x40370001;
inline constexpr uint32_t ecPSLoadShelfcastFailed = 0x40370002;
inline constexpr uint32_t ecPSInvalidPhotoType = 0x40370003;
inline constexpr uint32_t ecPSInvalidPhotoTypeNewerVersion = 0x40370004;
inline constexpr uint32_t ecPSCodeCount = 0x40370006;
// The loader thread could not be started (a string code).
inline constexpr uint32_t ecPSThreadStart = 0x80000001;

class PhotoSource : public AnimatedSourceImpl, public ModelSource {
public:
  // The lower-case extension of model files.
  static constexpr const char* kModelExtension = "lumorashelfcast";

  explicit PhotoSource(const SourceURI& inLocator);
  ~PhotoSource() override;

  // Starts the loader thread (state 3 when it cannot start). Called once, right after construction,
  // so that the thread never meets an object still being built.
  void Start();

  // vek::PropertyHandler: a loaded photo's stored parallax is the parallax property.
  vek::Variant GetProperty(uint32_t inId) override;
  bool SetProperty(uint32_t inId, const vek::Variant& inValue) override;

  // FrameSource
  void Shutdown() override;
  bool SaveMediaInfo() override;
  AnimatedSource* AsAnimatedSource() override { return this; }
  ModelSource* AsModelSource() override;
  bool GetFormat(vek::gfx::ImageDescriptor& outDescriptor) override;
  int GetLatestFrameNumber() override;
  int ReadViews(std::vector<vek::gfx::Image>& outViews) override;
  bool GetFrame(vek::gfx::Image& outImage) override;
  void ReleaseFrame() override {}
  bool IsDynamic() override { return false; }

  // AnimatedSource: a looping model that turns lasts one full turn.
  vek::MediaPosition GetDuration() override;

  // ModelSource: the task is made for the device the first time it is asked with that device.
  RenderTask* GetRenderTask(Gfx3D* inDevice) override;

  // What a model file set (for the renderer and for tests); meaningful once loaded.
  bool HasModel() const;
  const vek::gfx::SceneModel& GetModel() const { return mModel; }
  const vek::gfx::Matrix4d& GetBaseMatrix() const { return mBaseMatrix; }
  int GetRotationAxisCode() const { return mAxisCode; }
  double GetRotationSpeed() const { return mSpeed; }
  double GetScale() const { return mScale; }
  double GetValueA() const { return mValueA; }
  double GetValueB() const { return mValueB; }
  bool GetModelFlag() const { return mModelFlag; }
  const vek::gfx::SceneGraph& GetSceneNode() const { return mSceneNode; }
  const double* GetTranslation() const { return mTranslation; }
  // The model's matrix as the last GetRenderTask left it.
  vek::gfx::Matrix4d GetModelMatrix() const;
  // The rotation angle in degrees for a time on the timeline, wrapped into 0..360.
  static double WrapAngle(double inDegrees);

protected:
  // Sets the model's matrix for the current position; false when the model does not turn.
  bool UpdateModelMatrix();

private:
  void LoaderMain();
  // Loads the photo or model file and prepares its views: OK, or the failure to report.
  vek::Status LoadAndPrepare();
  bool LoadModelFile();
  void TakeStoredParallax();
  // The descriptor of the 2D view; false when it is not usable.
  bool Get2DDescriptor(vek::gfx::ImageDescriptor& outDescriptor) const;

  PhotoRef mPhoto = PhotoRef::Create();
  vek::gfx::SceneModel mModel;
  vek::gfx::SceneGraph mSceneNode;
  RenderTask* mRenderTask = nullptr;
  Gfx3D* mDevice = nullptr;
  double mValueA = 0.5;
  double mValueB = 0.5;
  double mScale = 1.0;
  int mAxisCode = -1;
  double mSpeed = 0.0;
  double mAngle = 0.0;
  double mTranslation[3] = {0.0, 0.0, 0.0};
  vek::gfx::Matrix4d mBaseMatrix;
  bool mModelFlag = false;
  std::atomic<bool> mLoaded{false};
  std::atomic<bool> mCancelRequested{false};
  std::once_flag mParallaxTaken;
  // Under the photo lock.
  bool mShutdownPending = false;
  bool mLoaderFinished = false;
  vek::Mutex mPhotoLock;
  static constexpr uint32_t kLoaderStopMs = 3000;
  vek::Thread mLoaderThread{kLoaderStopMs};
};

// The source for a photo or model file; null for a path that names neither. The factory passes 1
// as inMode, the only mode there is.
std::unique_ptr<FrameSource> CreatePhotoSource(const SourceURI& inLocator, int inMode);
// Installs CreatePhotoSource as the factory's "Photo" class.
void RegisterPhotoSource();

}  // namespace lumora
