#include "unit_webcam_service/playtime/engine/templates/TorsoTenq.h"

#include "unit_webcam_service/playtime/core/PaddedFrame.h"
#include "unit_webcam_service/playtime/core/PlayTimeContext.h"
#include "unit_webcam_service/playtime/engine/templates/NetworkTemplates.h"
#include "unit_webcam_service/playtime/learning/cnn/SqueezeNetStreamController.h"

#include "vek/ByteBuffer.h"
#include "vek/IByteStream.h"
#include "vek/PixelFormat.h"
#include "vek/ProfileScope.h"

#include <cstring>

namespace lumora {

namespace {

// The trained network of the product; no model is available to embed, so the stage runs without.
const uint8_t* const kEmbeddedModel = nullptr;
constexpr uint32_t kEmbeddedModelSize = 0;

// A stream over the embedded model that owns the buffer wrapping it (no copy of the model).
class EmbeddedModelStream : public vek::IByteStream {
public:
  EmbeddedModelStream(const uint8_t* inData, uint32_t inSize)
      : mBuffer(new vek::ByteBuffer(const_cast<uint8_t*>(inData), inSize, false)) {
    Attach(mBuffer.get());
  }

private:
  std::unique_ptr<vek::ByteBuffer> mBuffer;
};

std::unique_ptr<vek::SqueezeNet> EmbeddedNetwork() {
  auto* controller = new vek::SqueezeNetStreamController(
      std::make_unique<EmbeddedModelStream>(kEmbeddedModel, kEmbeddedModelSize));
  return vek::CreateSqueezeNet(controller);
}

}  // namespace

TorsoTenq::TorsoTenq(const PlayTimeParams& inParams, int inWidth, int inHeight)
    : TorsoTenq(inParams, inWidth, inHeight, EmbeddedNetwork()) {}

TorsoTenq::TorsoTenq(const PlayTimeParams& inParams, int inWidth, int inHeight,
                     std::unique_ptr<vek::SqueezeNet> inNetwork)
    : BaseTemplateProcess(inParams, inWidth, inHeight), mNetwork(std::move(inNetwork)) {}

TorsoTenq::~TorsoTenq() = default;

void TorsoTenq::Process(PlayTimeContext& ioContext) {
  vek::ProfileScope scope("TorsoTenq");
  if (!BeginNetworkMatte(ioContext, mNetwork != nullptr)) return;
  vek::gfx::Image& matte = ioContext.mMatte;
  const vek::gfx::Image& current = ioContext.mCurrentImage;
  const auto [width, height, paddedWidth, paddedHeight, top] =
      vek::gfx::PaddedSize::Of(ioContext.mProcessingWidth, ioContext.mProcessingHeight);
  const int32_t shape[4] = {1, paddedHeight, paddedWidth, 3};
  if (!mInput || !mInput->HasShape(shape)) {
    mInput = vek::MakeByteTensor(1, paddedHeight, paddedWidth, 3, "");
    if (!mInput) return;
  }
  uint8_t* data = mInput->Data<uint8_t>();
  const int rowStride = mInput->mRowStride;
  if (width == paddedWidth && height == paddedHeight && current.GetStride() == rowStride) {
    std::memcpy(data, current.GetPixels(), size_t(height) * size_t(rowStride));
  } else {
    vek::gfx::FillPaddedFrame(current.GetPixels(), current.GetStride(), width, height, 0, data, rowStride,
                              paddedWidth, paddedHeight);
  }
  vek::TensorPtr output = mNetwork->Run(mInput, true);
  if (!output || output->GetChannels() != 1 || output->GetHeight() < paddedHeight || output->GetWidth() < width) {
    return;
  }
  for (int y = 0; y < height; ++y) {
    std::memcpy(matte.GetWritableRow(y), output->Row<uint8_t>(top + y), size_t(width));
  }
  MarkPersonValid(ioContext);
}

}  // namespace lumora
