#include "unit_webcam_service/gfx/rowops/VirtualRowTransform.h"

namespace vek::gfx {

// Defined here so the class's virtual table and type information live in one unit.
VirtualRowTransform::~VirtualRowTransform() = default;

}  // namespace vek::gfx
