#include "unit_webcam_service/playtime/engine/templates/TorsoCnn.h"

#include "unit_webcam_service/playtime/core/CustomSettings.h"
#include "unit_webcam_service/playtime/core/PaddedFrame.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/templates/NetworkTemplates.h"
#include "unit_webcam_service/playtime/engine/templates/TemplateModes.h"

#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <cstring>

namespace lumora {

TorsoCnn::TorsoCnn(const PlayTimeParams& inParams, int inWidth, int inHeight)
    : BaseTemplateProcess(inParams, inWidth, inHeight),
      mLibraryName(LibraryOf(inParams)),
      mModelPath(ModelOf(inParams)),
      mNetwork(mLibraryName, mModelPath) {}

std::string TorsoCnn::LibraryOf(const PlayTimeParams& inParams) {
  return GetCustomText(inParams, "tensorDll", vek::gfx::kDefaultTensorLibrary);
}

std::string TorsoCnn::ModelOf(const PlayTimeParams& inParams) {
  return GetCustomText(inParams, "tensorData", vek::gfx::kDefaultTensorModel);
}

std::string TorsoCnn::NetworkFailure(const PlayTimeParams& inParams) {
  if (TemplateModeFromParams(inParams) != TemplateMode_TorsoCnn) return std::string();
  const vek::gfx::TensorLibraryNetwork network(LibraryOf(inParams), ModelOf(inParams));
  return network.GetFailure();
}

void TorsoCnn::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("TorsoAi");
  if (!BeginNetworkMatte(ioContext, mNetwork.IsValid())) return;
  vek::gfx::Image& matte = ioContext.mMatte;
  const vek::gfx::Image& current = ioContext.mCurrentImage;
  const auto [width, height, paddedWidth, paddedHeight, top] =
      vek::gfx::PaddedSize::Of(ioContext.mProcessingWidth, ioContext.mProcessingHeight);
  vek::gfx::TensorImageRecord record;
  if (width == paddedWidth && height == paddedHeight) {
    record = {current.GetPixels(), current.GetStride(), width, height, 1};
  } else {
    mPadded.Allocate(uint32_t(paddedWidth), uint32_t(paddedHeight), vek::gfx::PixelFormat_RGB);
    if (!mPadded.IsValid()) return;
    uint8_t* padded = mPadded.GetWritablePixels();
    vek::gfx::FillPaddedFrame(current.GetPixels(), current.GetStride(), width, height, 0, padded,
                              mPadded.GetStride(), paddedWidth, paddedHeight);
    record = {padded, mPadded.GetStride(), paddedWidth, paddedHeight, 1};
  }
  const vek::gfx::TensorResultRecord* result = mNetwork.Run(record);
  if (!result || !result->mOutput) return;
  for (int y = 0; y < height; ++y) {
    std::memcpy(matte.GetWritableRow(y), result->mOutput + ptrdiff_t(top + y) * result->mStride, size_t(width));
  }
  MarkPersonValid(ioContext);
}

}  // namespace lumora
