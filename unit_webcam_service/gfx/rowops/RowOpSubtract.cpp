// Subtract (op 5): a source pixel taken from a destination pixel channel by channel, all 361 ordered
// pairs.
#include "unit_webcam_service/gfx/rowops/AddRowLoops.h"

namespace vek::gfx::rowops {
constexpr RowOpTable kSubtractRowOps = BuildRowOpTable<RowOp_Subtract>();
}  // namespace vek::gfx::rowops
