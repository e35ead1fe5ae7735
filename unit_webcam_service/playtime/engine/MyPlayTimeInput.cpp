// The engine's frame entries: the frame brought to the processing size and the stage chain's pixel
// type, loaded into the context and run.
#include "unit_webcam_service/playtime/engine/MyPlayTime.h"

#include "unit_webcam_service/gfx/filters/Resizers.h"
#include "unit_webcam_service/gfx/image/ImageData.h"
#include "unit_webcam_service/gfx/image/KeptImages.h"
#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/ImageSourceRender.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/gfx/source/TransformImageSource.h"
#include "unit_webcam_service/playtime/core/CustomSettings.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

namespace lumora {

using vek::gfx::Image;

namespace {

int BytesPerPixel(int inFormat) { return vek::gfx::GetBytesPerPixel(inFormat); }

bool CustomIsNone(const PlayTimeParams& inParams, const char* inKey) {
  return GetCustomText(inParams, inKey, "None") == "None";
}

}  // namespace

const PlayTimeFrameState& MyPlayTime::SetInput(const void* inPixels) {
  vek::ProfileScope scope("AutoConvert");
  if (!mFrameState.mProcessed && !mContext.mFastFrame) mFrameState = PlayTimeFrameState();
  if (mInputFormat.mWidth < 1 || mInputFormat.mHeight < 1 || mInputFormat.mFormat == 0 || !mStages[kTemplate] ||
      inPixels == nullptr) {
    mReady = false;
    return mFrameState;
  }
  // The caller's pixels are wrapped, not copied; the context takes its own copy.
  const Image full(mInputFormat, const_cast<void*>(inPixels), vek::gfx::ImageDataKind_Dumb);
  if (!full.IsValid()) {
    mReady = false;
    return mFrameState;
  }
  return ProcessInput(full);
}

const PlayTimeFrameState& MyPlayTime::SetInput(const Image& inFrame) {
  vek::ProfileScope scope("AutoConvert");
  // A frame of another layout than the format the engine was set up for would be read wrongly.
  if (!inFrame.IsValid() || !(inFrame.GetDescriptor() == mInputFormat) || !mStages[kTemplate]) {
    mReady = false;
    return mFrameState;
  }
  if (!mFrameState.mProcessed && !mContext.mFastFrame) mFrameState = PlayTimeFrameState();
  return ProcessInput(inFrame);
}

const PlayTimeFrameState& MyPlayTime::ProcessInput(const Image& inFull) {
  const Image processing = MakeProcessingImage(inFull);
  mFrameState.mProcessed = ProcessFrame(processing, inFull);
  const bool faceValid = IsFaceValid();
  mFrameState.mFaceValid = faceValid ? 1 : 0;
  mFrameState.mFaceTracked = faceValid && mContext.mFaceState.GetFace(mContext, false).mFound ? 1 : 0;
  mFrameState.mPersonValid = mContext.mPersonValid;
  return mFrameState;
}

Image MyPlayTime::MakeProcessingImage(const Image& inFull) {
  const int format = inFull.GetFormat();
  const int target = GetChainType(format);
  const int i = mSubsample;
  Image processing;
  if (!mWeighted) {
    if (target != format) {
      vek::ProfileScope scope("Playtime - pre-convert");
      if (!inFull.ConvertInto(processing, target, uint32_t(i))) processing.Reset();
    } else if (i == 1) {
      processing = inFull;
    } else {
      vek::ProfileScope scope("Playtime - subsample");
      processing = inFull.Subsample(i);
    }
    return processing;
  }

  vek::ProfileScope scope("Playtime - Weighted Image Resize");
  const int fw = int(inFull.GetWidth());
  const int fh = int(inFull.GetHeight());
  const int pw = mContext.mProcessingWidth;
  const int ph = mContext.mProcessingHeight;
  if (pw < 1 || ph < 1) return processing;
  const bool sourceFits = BytesPerPixel(format) == 3 || format == vek::gfx::PixelFormat_RGBA ||
                          format == vek::gfx::PixelFormat_BGRA;
  if (sourceFits && BytesPerPixel(target) == 3 && fw % pw == 0 && fh % ph == 0 && (fw != pw || fh != ph)) {
    // Into a kept picture no other image holds; the resize writes every pixel of it.
    Image& kept = vek::gfx::FirstUnheld(mProcessingImages);
    if (vek::gfx::AllocateOwn(kept, uint32_t(pw), uint32_t(ph), target) && vek::gfx::ResizeHQ(inFull, kept, mDownsizeMethod))
      processing = kept;
    return processing;
  }
  // The conversion halves the size on the way when the ratios allow, so the box filter has less to do.
  const int f = (fw / pw) % 2 == 0 && (fh / ph) % 2 == 0 && pw * 4 <= fw && ph * 4 <= fh ? 2 : 1;
  Image converted;
  if (!inFull.ConvertInto(converted, target, uint32_t(f))) return processing;
  if (converted.GetDescriptor().Matches(uint32_t(pw), uint32_t(ph), target)) return converted;
  processing = Image(uint32_t(pw), uint32_t(ph), target);
  bool done = processing.IsValid();
  if (done) {
    switch (target) {
      case vek::gfx::PixelFormat_UInt8: done = vek::gfx::DownscaleGrey(converted, processing); break;
      case vek::gfx::PixelFormat_RGB: done = vek::gfx::DownscaleRGB(converted, processing); break;
      case vek::gfx::PixelFormat_RGBA: done = vek::gfx::DownscaleRGBA(converted, processing); break;
      default:
        processing = converted.Subsample(i / f);
        break;
    }
  }
  if (!done) processing.Reset();
  return processing;
}

bool MyPlayTime::ProcessImage(const Image& inImage) {
  if (!mStages[kTemplate]) return false;
  Image converted = inImage;
  const int target = GetChainType(inImage.GetFormat());
  if (target != inImage.GetFormat())
    converted = vek::gfx::RenderToImage(vek::gfx::MakeFormatSource(vek::gfx::MakeImageSource(inImage), target), true);
  Image processing = inImage;
  if (int(inImage.GetWidth()) != mContext.mProcessingWidth || int(inImage.GetHeight()) != mContext.mProcessingHeight)
    processing = vek::gfx::RenderToImage(vek::gfx::MakeResizeSource(vek::gfx::MakeImageSource(converted),
                                                                     mContext.mProcessingWidth,
                                                                     mContext.mProcessingHeight, 0),
                                         true);
  return ProcessFrame(processing, converted);
}

bool MyPlayTime::Prepare(std::unique_ptr<vek::gfx::ImageSource> inSource) {
  if (!mStages[kTemplate] || !inSource) return false;
  vek::gfx::ImageSourcePtr source = std::move(inSource);
  if (source->GetWidth() != mContext.mProcessingWidth || source->GetHeight() != mContext.mProcessingHeight)
    source = vek::gfx::MakeResizeSource(std::move(source), mContext.mProcessingWidth, mContext.mProcessingHeight, 0);
  // A source the resizer cannot take (no known pixel type) is refused before the context changes.
  if (!source) return false;
  const int target = GetChainType(source->GetFormat());
  if (target != source->GetFormat()) source = vek::gfx::MakeFormatSource(std::move(source), target);
  Image image;
  {
    vek::ProfileScope scope("Playtime - prepare");
    image = vek::gfx::RenderToImage(std::move(source), true);
  }
  return ProcessFrame(image, image);
}

bool MyPlayTime::ProcessFrame(const Image& inProcessing, const Image& inFull) {
  int bits = 0;
  for (int index = 0; index < 4; ++index) {
    for (auto& stage : mStages) {
      if (stage && stage->NeedsHistory(index)) {
        bits |= 1 << index;
        break;
      }
    }
  }
  // The alpha scaling needs the full-resolution colour copy.
  if (!CustomIsNone(mParams, "outputScaling")) bits |= PlayTimeContext::kHistoryFullRGB;
  mContext.NewInput(inProcessing, inFull, bits);
  const bool result = Run();
  if (GetCustomFlag(mParams, "fastUpdate", false))
    UpdateFastFrames();
  else
    mContext.mFastFrame = false;
  return result;
}

}  // namespace lumora
