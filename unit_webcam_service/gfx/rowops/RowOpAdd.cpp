// Add (op 4): a source pixel added onto a destination pixel channel by channel, all 361 ordered pairs.
#include "unit_webcam_service/gfx/rowops/AddRowLoops.h"

namespace vek::gfx::rowops {
constexpr RowOpTable kAddRowOps = BuildRowOpTable<RowOp_Add>();
}  // namespace vek::gfx::rowops
