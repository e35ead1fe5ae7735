#include "unit_webcam_service/output/OutputComposer.h"

#include "unit_webcam_service/gfx/draw/ImageComposing.h"

#include "vek/PixelFormat.h"

#include <algorithm>
#include <cstring>

namespace lumora {

using vek::gfx::Image;

void OutputComposer::SetOutputFormat(int32_t inPixelFormat) {
  mEffects.reset(vek::gfx::CreateFilterEffects(inPixelFormat));
  mRebalance.reset(vek::gfx::CreateColourRebalanceFilter(inPixelFormat));
}

bool OutputComposer::HasFilter(const char* inName) const {
  return mOptions.mEffects && mEffects && mOptions.mFilter.Find(vek::MBString(inName)) >= 0;
}

bool OutputComposer::Compose(const EngineDriver& inDriver, const Options& inOptions, const Frame& inFrame,
                             Image& ioOutput) {
  mOptions = inOptions;
  if (!inFrame.mFrame) return false;
  if (!mOptions.mSmartBlur) {
    PlayTime* engine = inDriver.GetEngine();
    const Image* recoloured = engine ? engine->GetRecolouredImage() : nullptr;
    const Image& foreground =
        recoloured && recoloured->IsValid() && inFrame.mComposite ? *recoloured : *inFrame.mFrame;
    return Composite(inDriver, foreground, inFrame, ioOutput);
  }
  // The frame over its own blurred copy.
  if (!inDriver.ComposeBlur(*inFrame.mFrame, mOptions.mBlurRadius, ioOutput, mBlurMatte)) return false;
  ApplyEffects(ioOutput, mBlurMatte);
  return true;
}

bool OutputComposer::Composite(const EngineDriver& inDriver, const Image& inForeground, const Frame& inFrame,
                               Image& ioOutput) {
  const vek::gfx::ImageDescriptor target = ioOutput.GetDescriptor();
  Image foreground = inForeground;
  Image matte = inDriver.GetMatte();
  Image background = inFrame.mComposite && inFrame.mBackground ? *inFrame.mBackground : Image();
  foreground.ConformTo(target, true, true, !inFrame.mComposite);
  if (!inFrame.mComposite) background = foreground;
  bool hardEdge = true;
  if (inFrame.mEngineWanted) {
    hardEdge = inDriver.HardEdge();
    inDriver.FitMatte(matte, target, inFrame.mEngineInput, inFrame.mComposite);
  }
  bool composed = true;
  if (HasFilter("Rebalance") && mRebalance) {
    // Its answers do not matter: without curves the frame stays as it is.
    mRebalance->Analyse(foreground, matte, background, kRebalanceStrength, kRebalanceMix, 0);
    mRebalance->Apply(foreground, matte);
    composed = vek::gfx::ComposeImages(foreground, background, matte, hardEdge, ioOutput, inFrame.mFade);
  } else if (!inFrame.mComposite) {
    ioOutput = foreground;
  } else {
    composed = vek::gfx::ComposeImages(foreground, background, matte, hardEdge, ioOutput, inFrame.mFade);
  }
  if (!composed) return false;
  ApplyEffects(ioOutput, matte);
  return true;
}

void OutputComposer::ApplyEffects(Image& ioOutput, const Image& inMatte) {
  if (!mOptions.mEffects || !mEffects) return;
  const bool fits = inMatte.IsValid() && inMatte.GetFormat() == vek::gfx::PixelFormat_UInt8 &&
                    inMatte.GetWidth() == ioOutput.GetWidth() && inMatte.GetHeight() == ioOutput.GetHeight();
  if (!HasFilter("Grainy") || fits) {
    mEffects->Apply(ioOutput, inMatte, mOptions.mFilter);
    return;
  }
  // A matte of the output's size: the given one bottom-aligned and centred, zero around it.
  Image matte(ioOutput.GetWidth(), ioOutput.GetHeight(), vek::gfx::PixelFormat_UInt8);
  if (!matte.IsValid()) return;
  const int outWidth = int(ioOutput.GetWidth());
  const int outHeight = int(ioOutput.GetHeight());
  for (int y = 0; y < outHeight; ++y) std::memset(matte.GetWritableRow(y), 0, size_t(outWidth));
  if (inMatte.IsValid() && inMatte.GetFormat() == vek::gfx::PixelFormat_UInt8) {
    const int width = int(inMatte.GetWidth());
    const int height = int(inMatte.GetHeight());
    const int left = (outWidth - width) / 2;
    const int top = outHeight - height;
    for (int y = std::max(0, -top); y < height && y + top < outHeight; ++y) {
      const uint8_t* from = inMatte.GetRow(y);
      uint8_t* to = matte.GetWritableRow(y + top);
      const int x0 = std::max(0, -left);
      const int x1 = std::min(width, outWidth - left);
      if (x1 > x0) std::memcpy(to + left + x0, from + x0, size_t(x1 - x0));
    }
  }
  mEffects->Apply(ioOutput, matte, mOptions.mFilter);
}

}  // namespace lumora
