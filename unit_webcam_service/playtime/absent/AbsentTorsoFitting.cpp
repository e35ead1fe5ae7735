// The torso model's output images and debug lines are not built yet: the outputs stay as they were
// and no lines are drawn.
#include "unit_webcam_service/playtime/torso/PointModeller.h"
#include "unit_webcam_service/playtime/torso/RelaxedModeller.h"
#include "unit_webcam_service/playtime/torso/TorsoImpl.h"
#include "unit_webcam_service/playtime/torso/TorsoModeller.h"

namespace vek::gfx {


template <class M>
void TorsoImpl<M>::GetTrimap(Image&) {}
template <class M>
void TorsoImpl<M>::GetTrimap4(Image&) {}
template <class M>
void TorsoImpl<M>::GetShapeMask(Image&) {}
template <class M>
void TorsoImpl<M>::GetRefinedTrimap(Image&, int) {}
template <class M>
void TorsoImpl<M>::GetProbabilityImage(Image&, bool) {}
template <class M>
void TorsoImpl<M>::GetTorsoMask(Image&) {}
template <class M>
void TorsoImpl<M>::GetTorsoRect(Rect&) {}
template <class M>
void TorsoImpl<M>::GetHeadRect(Rect&) {}
template <class M>
void TorsoImpl<M>::GetCellImage(const ImageView<vekBGR>&, Image&, bool) {}
template <class M>
void TorsoImpl<M>::GetLines(std::vector<TorsoLine>&) {}
template <class M>
void TorsoImpl<M>::SetTemplateImage(const Image&) {}
template <class M>
void TorsoImpl<M>::DrawCellImage(const ImageView<vekBGR>&, const uint8_t*, bool) {}

#define VEK_ABSENT_TORSO_FITTING(M)                                                         \
  template void TorsoImpl<M>::GetTrimap(Image&);                                            \
  template void TorsoImpl<M>::GetTrimap4(Image&);                                           \
  template void TorsoImpl<M>::GetShapeMask(Image&);                                         \
  template void TorsoImpl<M>::GetRefinedTrimap(Image&, int);                                \
  template void TorsoImpl<M>::GetProbabilityImage(Image&, bool);                            \
  template void TorsoImpl<M>::GetTorsoMask(Image&);                                         \
  template void TorsoImpl<M>::GetTorsoRect(Rect&);                                          \
  template void TorsoImpl<M>::GetHeadRect(Rect&);                                           \
  template void TorsoImpl<M>::GetCellImage(const ImageView<vekBGR>&, Image&, bool);         \
  template void TorsoImpl<M>::GetLines(std::vector<TorsoLine>&);                            \
  template void TorsoImpl<M>::SetTemplateImage(const Image&);                               \
  template void TorsoImpl<M>::DrawCellImage(const ImageView<vekBGR>&, const uint8_t*, bool);

VEK_ABSENT_TORSO_FITTING(PointModeller)
VEK_ABSENT_TORSO_FITTING(RelaxedModeller)
VEK_ABSENT_TORSO_FITTING(TorsoModeller)

}  // namespace vek::gfx
