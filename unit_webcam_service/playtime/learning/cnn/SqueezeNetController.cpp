#include "unit_webcam_service/playtime/learning/cnn/SqueezeNetController.h"

namespace vek {

std::string SqueezeNetController::GetName(int inCode) const {
  if (!mNames) return std::string();
  const char* text = mNames(inCode);
  return text ? std::string(text) : std::string();
}

}  // namespace vek
