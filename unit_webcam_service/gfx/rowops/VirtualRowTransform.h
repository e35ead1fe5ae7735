// A row transform applies one operation from one source pixel type onto one destination pixel type,
// a run of pixels per call. It holds no state, so one object may serve several threads at once.
#pragma once

namespace vek::gfx {

class VirtualRowTransform {
 public:
  virtual ~VirtualRowTransform();

  // Applies the operation to inCount pixels: source pixel i (stepping by the source pixel size) onto
  // destination pixel i (stepping by the destination pixel size). A count of 0 or less does nothing.
  virtual void TransformRow(const void* inSrc, void* ioDst, int inCount) = 0;

  // A new object of the same class, owned by the caller.
  virtual VirtualRowTransform* Clone() = 0;
};

}  // namespace vek::gfx
