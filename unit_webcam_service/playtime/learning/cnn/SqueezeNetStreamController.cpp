#include "unit_webcam_service/playtime/learning/cnn/SqueezeNetStreamController.h"

#include "unit_webcam_service/playtime/learning/cnn/Conv2DOp.h"
#include "vek/IStream.h"

namespace vek {

SqueezeNetStreamController::SqueezeNetStreamController(std::unique_ptr<IStream> inStream)
    : SqueezeNetController(nullptr, nullptr), mStream(std::move(inStream)) {}

SqueezeNetStreamController::~SqueezeNetStreamController() = default;

Conv2DOp* SqueezeNetStreamController::ReadConvolution() { return mStream ? Conv2DOp::Read(*mStream) : nullptr; }

bool SqueezeNetStreamController::BeginRun(const TensorPtr&, const TensorPtr&, bool) { return true; }

void SqueezeNetStreamController::EndOfModel() { mStream.reset(); }

}  // namespace vek
