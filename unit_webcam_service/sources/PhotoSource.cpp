#include "unit_webcam_service/sources/PhotoSource.h"
#include "unit_webcam_service/sources/UserFileRights.h"

#include "unit_webcam_service/io/ImageCodec.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"
#include "unit_webcam_service/io/MultiViewFiles.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "unit_webcam_service/render/Gfx3D.h"
#include "unit_webcam_service/render/LumoraPhoto.h"
#include "unit_webcam_service/render/Photo.h"
#include "unit_webcam_service/render/RenderTask.h"
#include "unit_webcam_service/sources/ModelFileKey.h"
#include "unit_webcam_service/sources/PictureTooLarge.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "unit_webcam_service/sources/SourcePropertyIds.h"
#include "vek/AutoLock.h"
#include "vek/Status.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

namespace lumora {

namespace {

using vek::gfx::kViewDepth;
using vek::gfx::kViewImage2D;

constexpr const char* kParallax = "Parallax";

bool IsModelPath(const vek::Path& inPath) {
  return inPath.GetParts(vek::kPathExtension | vek::kPathLowerCase) == vek::MBString(PhotoSource::kModelExtension);
}

// A number of the model file, when the key is there.
bool ReadNumber(const vek::Variant& inDocument, int inKey, double& outValue) {
  const vek::Variant* value = inDocument.FindIntKeyed(inKey);
  if (value == nullptr) return false;
  outValue = value->AsDouble(0.0);
  return true;
}

}  // namespace

PhotoSource::PhotoSource(const SourceURI& inLocator) : FrameSourceImpl(inLocator), AnimatedSourceImpl(inLocator) {
  SetState(kSourceStarting);
}

PhotoSource::~PhotoSource() {
  // The owner waits for state 6 first; the loader has then done its work.
  assert(GetState() == kSourceStopped || GetState() == kSourceStarting);
  // Deleted from the loader's own last notification: the thread only returns from there, so it is
  // left to end by itself. Anywhere else it is past its last use of this object, and the wait is
  // the moment it takes to return.
  if (mLoaderThread.IsCurrentThread())
    mLoaderThread.MarkFinished();
  else
    mLoaderThread.Wait(kLoaderStopMs);
  if (mRenderTask != nullptr) mRenderTask->Release();
  mRenderTask = nullptr;
}

void PhotoSource::Start() {
  if (mLoaderThread.Start(vek::NewMemberCallback(this, &PhotoSource::LoaderMain), vek::Thread::kBelowNormal)) return;
  {
    // Gone before the state is published: its details are shared with the stored error.
    vek::Status status;
    status.CheckSuccess(false, vek::StatusCode(ecPSThreadStart));
    SetLastError(status);
  }
  {
    vek::AutoLock lock(mPhotoLock);
    mLoaderFinished = true;
  }
  SetState(kSourceFailed);
}

void PhotoSource::LoaderMain() {
  bool loaded;
  {
    // The status goes before the state is published: its details are shared with the stored
    // error, which the consumer copies once it sees state 3.
    const vek::Status status = LoadAndPrepare();
    loaded = status.IsOK();
    if (!loaded && !mCancelRequested) SetLastError(status);
  }

  if (!mCancelRequested) {
    if (loaded) {
      mLoaded = true;
      SetState(kSourceRunning);
      InvokeFrameCallback();
    } else {
      SetState(kSourceFailed);
    }
  }

  bool stop;
  {
    vek::AutoLock lock(mPhotoLock);
    mLoaderFinished = true;
    stop = mShutdownPending;
  }
  // The owner may delete the source from this notification: nothing may follow it.
  if (stop) SetState(kSourceStopped);
}

vek::Status PhotoSource::LoadAndPrepare() {
  const vek::Path path = GetPath();
  const bool isModel = IsModelPath(path);
  vek::Status status;
  // Every file read from here on (the picture, the pictures beside it, a model's textures) is
  // read with the rights of the user whose settings named the photo, never with the service's.
  const UserFileRights rights(GetFileUser());
  // A shutdown (the source replaced or closed) stops a decode under way.
  const vek::gfx::ScopedDecodeCancel cancel(mCancelRequested);
  if (!rights.IsHeld()) {
    // Nothing is read with the service's own rights on a user's behalf.
    vek::Variant details(vek::Variant::kStringMap);
    details["FILE"] = path.GetParts(vek::kPathFull).GetUTF8();
    status.CheckSuccess(false, vek::StatusCode(kSourceAccessDenied), details);
    return status;
  }
  // A refusal from before this load is not this file's.
  uint64_t refusedWidth = 0, refusedHeight = 0;
  vek::gfx::TakeRefusedImageSize(refusedWidth, refusedHeight);
  vek::gfx::TakeDamagedPicture();
  if (!mCancelRequested) {
    if (!isModel) {
      // A file opened for a user is shown alone: the files beside it are not opened for that user,
      // and this process's own rights must not reach them.
      if (!mPhoto.Load(path, true, !HasOpenedFile(), kViewImage2D, false, false)) {
        vek::Variant details(vek::Variant::kStringMap);
        details["FILE"] = path.GetParts(vek::kPathFull).GetUTF8();
        const bool newer = vek::image::ImageCodec::FileHasNewerVersion(path);
        status.CheckSuccess(false, vek::StatusCode(newer ? ecPSLoadFailedNewerVersion : ecPSLoadFailed), details);
      }
    } else if (!LoadModelFile()) {
      status.CheckSuccess(false, vek::StatusCode(ecPSLoadShelfcastFailed));
    }
    // A picture whose header claims more pixels than a picture may have was refused unread: said
    // as such, with its size and the limit.
    if (!status.IsOK() && vek::gfx::TakeRefusedImageSize(refusedWidth, refusedHeight)) {
      status = PictureTooLargeStatus(path, refusedWidth, refusedHeight);
    } else if (!status.IsOK() && vek::gfx::TakeDamagedPicture()) {
      // One whose header read whole but whose pixels did not: said as damaged.
      vek::Variant details(vek::Variant::kStringMap);
      details["FILE"] = path.GetParts(vek::kPathFull).GetUTF8();
      status = vek::Status();
      status.CheckSuccess(false, vek::StatusCode(ecSourcePictureDamaged), details);
    }
  }

  if (status.IsOK() && !mCancelRequested) {
    vek::gfx::Image view;
    switch (mPhoto.GetKind()) {
      case Photo::kKindSingle: {
        vek::gfx::StereoLayout layout = vek::gfx::StereoLayout::FromLocator(path.GetParts(vek::kPathFull), true, false);
        if (mPhoto.IsSingleViewFallback()) layout.mSingleViewFallback = true;
        SetLayout(layout, true);
        mPhoto.GetView(view, kViewImage2D, 0);
        break;
      }
      case Photo::kKindImageAndDepth:
        mPhoto.GetView(view, kViewImage2D, 0);
        mPhoto.GetView(view, kViewDepth, 0);
        SetViewInfo(true, 2);
        break;
      case Photo::kKindViews: {
        const int count = mPhoto.GetViewCount();
        SetViewInfo(false, count);
        for (int i = 0; i < count; ++i) mPhoto.GetView(view, i, 0);
        break;
      }
      default:
        if (!HasModel()) {
          const bool newer = !isModel && vek::image::ImageCodec::FileHasNewerVersion(path);
          status.SetError(vek::StatusCode(newer ? ecPSInvalidPhotoTypeNewerVersion : ecPSInvalidPhotoType));
        }
        break;
    }
  }
  return status;
}

bool PhotoSource::LoadModelFile() {
  const vek::Path path = GetPath();
  const vek::Path file(path.GetParts(vek::kPathFull));
  // Model files come plain ("PBV1") or enciphered with the model key ("EBV1").
  std::string name, description;
  int number = 0;
  bool enciphered = false;
  if (!vek::Variant::ReadContainerHeader(file, name, number, description, enciphered)) return false;
  const PhotoDataKeyBytes key = GetModelFileKey();
  vek::Variant document;
  if (!document.LoadContainerFile(file, enciphered ? key.data() : nullptr)) return false;
  if (document.GetType() != vek::Variant::kIntMap) return false;

  bool photoFound = false;
  if (const vek::Variant* photoValue = document.FindIntKeyed(0)) {
    LumoraPhoto photo;
    if (photo.FromVariant(*photoValue)) {
      photoFound = true;
      mPhoto.LoadFromPhotoFile(photo, true);
    }
  }

  const vek::Variant* modelValue = document.FindIntKeyed(100);
  mModel.SetTextureFolder(vek::Path(path.GetParts(vek::kPathFolder | vek::kPathNoTrailingSeparator)));
  if (modelValue == nullptr || !mModel.Read(*modelValue)) return photoFound;
  // Models of the first format store their textures' rows the other way round.
  if (mModel.mVersion <= 1)
    for (auto& [name, texture] : mModel.mTextures) texture.ToggleBottomUp();
  mSceneNode.SetModel(&mModel, false);
  mSceneNode.mFirstFlag = true;

  double value = 0.0;
  if (ReadNumber(document, 103, value)) mValueA = value;
  if (ReadNumber(document, 104, value)) mValueB = value;
  if (ReadNumber(document, 106, value)) mScale = std::fabs(value) < 0.000001 ? 1.0 : value;
  if (const vek::Variant* translation = document.FindIntKeyed(102)) {
    if (translation->GetType() == vek::Variant::kArray)
      for (int i = 0; i < 3; ++i) mTranslation[i] = (i < translation->GetCount() ? (*translation)[i].AsDouble(0.0) : 0.0) / 50.0;
  }
  if (const vek::Variant* base = document.FindIntKeyed(101)) {
    if (base->GetType() == vek::Variant::kArray) {
      vek::gfx::Matrix4d matrix;
      for (int i = 0; i < 16; ++i) matrix.m[i] = i < base->GetCount() ? (*base)[i].AsDouble(0.0) : 0.0;
      mBaseMatrix = matrix.IsZero() ? vek::gfx::Matrix4d::Identity() : matrix;
    }
  }
  if (const vek::Variant* code = document.FindIntKeyed(200)) {
    // A code without an axis (outside 0 to 5) turns nothing.
    const int value = code->AsInt(-1);
    mAxisCode = value >= 0 && value <= 5 ? value : -1;
  }
  // A speed that is no number turns nothing.
  if (ReadNumber(document, 201, value)) mSpeed = std::isfinite(value) ? value : 0.0;
  if (const vek::Variant* flag = document.FindIntKeyed(300)) mModelFlag = flag->AsBool(false);
  mSceneNode.mSecondFlag = mModelFlag;
  return true;
}

void PhotoSource::TakeStoredParallax() {
  // The factory attaches the media-info record (where the property lives) after the loader has
  // started, so the photo's stored parallax becomes the property on the consumer's side, once.
  if (!mLoaded) return;
  std::call_once(mParallaxTaken, [this] {
    if (mPhoto.HasMeta(kParallax)) FrameSourceBaseImpl::SetProperty(kPropFrameParallax, mPhoto.GetMeta(kParallax));
  });
}

vek::Variant PhotoSource::GetProperty(uint32_t inId) {
  TakeStoredParallax();
  return FrameSourceBaseImpl::GetProperty(inId);
}

bool PhotoSource::SetProperty(uint32_t inId, const vek::Variant& inValue) {
  TakeStoredParallax();
  return FrameSourceBaseImpl::SetProperty(inId, inValue);
}

bool PhotoSource::HasModel() const { return mSceneNode.mKind == vek::gfx::kSceneModel; }

ModelSource* PhotoSource::AsModelSource() { return mLoaded && HasModel() ? this : nullptr; }

void PhotoSource::Shutdown() {
  mCancelRequested = true;
  {
    vek::AutoLock lock(mPhotoLock);
    if (!mLoaderFinished) {
      mShutdownPending = true;
      return;
    }
  }
  SetState(kSourceStopped);
}

bool PhotoSource::SaveMediaInfo() {
  TakeStoredParallax();
  if (mLoaded && mPhoto.HasMeta(kParallax)) {
    const vek::Variant wanted = GetProperty(kPropFrameParallax);
    const double value = wanted.AsDouble(0.0);
    if (value == mPhoto.GetMeta(kParallax).AsDouble(0.0)) return true;
    if (vek::gfx::SaveMPOParallax(vek::Path(GetPath().GetParts(vek::kPathFull)), value)) {
      mPhoto.SetMeta(kParallax, vek::Variant(value));
      return true;
    }
  }
  return FrameSourceBaseImpl::SaveMediaInfo();
}

bool PhotoSource::Get2DDescriptor(vek::gfx::ImageDescriptor& outDescriptor) const {
  vek::gfx::Image view;
  outDescriptor = mPhoto.GetView(view, kViewImage2D, 0).GetDescriptor();
  return outDescriptor.mWidth != 0 && outDescriptor.mHeight != 0 &&
         outDescriptor.mFormat != vek::gfx::PixelFormat_Unknown && outDescriptor.mStride > 0 &&
         !(outDescriptor.mPixelAspect < 0);
}

bool PhotoSource::GetFormat(vek::gfx::ImageDescriptor& outDescriptor) {
  // The loader writes the photo until it is loaded.
  if (!mLoaded) return false;
  return Get2DDescriptor(outDescriptor);
}

int PhotoSource::GetLatestFrameNumber() {
  if (!mLoaded) return -1;
  TakeStoredParallax();
  ScheduleNextFrame(-1.0);
  return 0;
}

int PhotoSource::ReadViews(std::vector<vek::gfx::Image>& outViews) {
  if (!mLoaded) return -1;
  std::vector<int32_t> ids;
  switch (mPhoto.GetKind()) {
    case Photo::kKindSingle: ids = {kViewImage2D}; break;
    case Photo::kKindImageAndDepth: ids = {kViewImage2D, kViewDepth}; break;
    case Photo::kKindViews:
      for (int i = 0; i < mPhoto.GetViewCount(); ++i) ids.push_back(i);
      break;
    default: return -1;
  }
  outViews.clear();
  for (int32_t id : ids) {
    vek::gfx::Image view;
    outViews.push_back(mPhoto.GetView(view, id, 0));
  }
  return 0;
}

bool PhotoSource::GetFrame(vek::gfx::Image& outImage) {
  std::vector<vek::gfx::Image> views;
  if (ReadViews(views) == -1 || views.empty()) return false;
  outImage = views[0];
  return true;
}

vek::MediaPosition PhotoSource::GetDuration() {
  vek::AutoLock lock(mTimelineLock);
  if (mLoaded && HasModel() && GetLoop() && !IsZero(mSpeed)) {
    vek::MediaPosition turn;
    turn.SetSeconds(360.0 / std::fabs(mSpeed));
    return turn;
  }
  return mDuration;
}

double PhotoSource::WrapAngle(double inDegrees) {
  if (!std::isfinite(inDegrees)) return 0.0;
  double angle = inDegrees;
  // As whole turns taken off, with 360 itself kept and negative angles brought up to (0, 360].
  if (angle > 360.0) angle = std::fmod(angle, 360.0);
  if (angle < 0.0) angle = std::fmod(angle, 360.0) + 360.0;
  return angle;
}

bool PhotoSource::UpdateModelMatrix() {
  if (mAxisCode == -1 || IsZero(mSpeed)) return false;
  vek::gfx::Matrix4d matrix = vek::gfx::Matrix4d::Identity();
  matrix.Multiply(vek::gfx::Matrix4d::Translate(mTranslation[0], mTranslation[1], mTranslation[2]));
  mAngle = WrapAngle(GetPosition().GetSeconds() * mSpeed);
  static constexpr char kAxes[3] = {'x', 'y', 'z'};
  const vek::gfx::Matrix4d rotation = vek::gfx::Matrix4d::Rotate(mAngle, kAxes[mAxisCode % 3]);
  if (mAxisCode >= 3) matrix.Multiply(rotation);
  matrix.Multiply(mBaseMatrix);
  if (mAxisCode < 3) matrix.Multiply(rotation);
  matrix.Multiply(vek::gfx::Matrix4d::Scale(mScale, mScale, mScale));
  const double* values = matrix.m;
  for (int i = 0; i < 16; ++i) mModel.mTransform[i / 4][i % 4] = values[i];
  return true;
}

vek::gfx::Matrix4d PhotoSource::GetModelMatrix() const {
  vek::gfx::Matrix4d matrix;
  for (int i = 0; i < 16; ++i) matrix.m[i] = mModel.mTransform[i / 4][i % 4];
  return matrix;
}

RenderTask* PhotoSource::GetRenderTask(Gfx3D* inDevice) {
  if (!mLoaded) return nullptr;
  const bool model = HasModel();
  if (model) UpdateModelMatrix();
  if (inDevice != mDevice) {
    if (mRenderTask != nullptr) mRenderTask->Release();
    mRenderTask = nullptr;
    mDevice = inDevice;
    if (model && inDevice != nullptr) {
      vek::gfx::ImageDescriptor descriptor;
      int width = 1000, height = 1000;
      double aspect = 1.0;
      if (Get2DDescriptor(descriptor)) {
        width = int(descriptor.mWidth);
        height = int(descriptor.mHeight);
        aspect = descriptor.mPixelAspect;
      }
      mRenderTask = inDevice->CreateSceneGraphRenderTask(&mSceneNode, width, height, aspect);
    }
  }
  if (mRenderTask != nullptr) {
    mRenderTask->SetDepthStrengthMap(0.0, mValueA);
    mRenderTask->SetConvergenceMap(0.0, mValueB);
  }
  return mRenderTask;
}

std::unique_ptr<FrameSource> CreatePhotoSource(const SourceURI& inLocator, int) {
  const vek::Path& path = inLocator.mPath;
  if (!IsModelPath(path) && !IsImageFileExtension(vek::Path(path.GetParts(vek::kPathFull)))) return nullptr;
  auto source = std::make_unique<PhotoSource>(inLocator);
  source->Start();
  return source;
}

void RegisterPhotoSource() {
  RegisterSourceClass("Photo", [](const SourceURI& inLocator) { return CreatePhotoSource(inLocator, 1); });
}

}  // namespace lumora
