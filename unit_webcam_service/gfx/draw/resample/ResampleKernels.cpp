#include "unit_webcam_service/gfx/draw/resample/ResampleKernels.h"

#include "unit_webcam_service/gfx/draw/resample/ResampleArithmetic.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleVector.h"

namespace vek::gfx {

using resample::Layout;

namespace {

template <class P>
inline P AreaSample(const P* inSource, const ResampleEntryOf<P>& e) {
  using L = Layout<P>;
  // The last sample is read at index1, which the table puts at index0 + middleCount + 1; a
  // single-sample entry (index1 = index0) then gives its own sample instead of reading past it.
  const P* middle = inSource + e.index0 + 1;
  return resample::WeightedMean<P, false>(inSource[e.index0], inSource[e.index1], e.weight0, e.weight1,
                                          e.middleCount,
                                          [&](int j, typename L::Value(&m)[L::kChannels]) { L::Load(middle[j], m); });
}

}  // namespace

template <class P>
void ResampleRowTwoTap(P* outRow, const P* inSource, const ResampleEntryOf<P>* inEntries, int inCount) {
  int i = resample::TwoTapVector(outRow, inSource, inEntries, inCount);
  for (; i < inCount; ++i) {
    const auto& e = inEntries[i];
    outRow[i] = resample::TwoSample(inSource[e.index0], inSource[e.index1], e.weight0, e.weight1);
  }
}

template <class P>
void ResampleRowTwoTapOrCopy(P* outRow, const P* inSource, const ResampleEntryOf<P>* inEntries, int inCount) {
  for (int i = resample::TwoTapOrCopyVector(outRow, inSource, inEntries, inCount); i < inCount; ++i) {
    const auto& e = inEntries[i];
    outRow[i] = e.twoTap ? resample::TwoSample(inSource[e.index0], inSource[e.index1], e.weight0, e.weight1)
                         : inSource[e.index0];
  }
}

template <class P>
void ResampleRowArea(P* outRow, const P* inSource, const ResampleEntryOf<P>* inEntries, int inCount) {
  int i = resample::AreaVector(outRow, inSource, inEntries, inCount);
  for (; i < inCount; ++i) outRow[i] = AreaSample(inSource, inEntries[i]);
}

template <class P>
void ResampleRowMixed(P* outRow, const P* inSource, const ResampleEntryOf<P>* inEntries, int inCount) {
  for (int i = resample::MixedVector(outRow, inSource, inEntries, inCount); i < inCount; ++i) {
    const auto& e = inEntries[i];
    if (e.middleCount != 0) outRow[i] = AreaSample(inSource, e);
    else if (e.twoTap) outRow[i] = resample::TwoSample(inSource[e.index0], inSource[e.index1], e.weight0, e.weight1);
    else outRow[i] = inSource[e.index0];
  }
}

namespace resample {

template <class P>
void ResampleEntries(P* outRow, const P* inSource, const ResampleTableOf<P>& inTable, int inFirst) {
  const auto* entries = inTable.entries.data() + inFirst;
  const int count = int(inTable.entries.size()) - inFirst;
  outRow += inFirst;
  if (count <= 0) return;
  if (inTable.kind == ResampleKind_Nearest) {
    for (int i = 0; i < count; ++i) outRow[i] = inSource[entries[i].index0];
  } else if (inTable.maxMiddleCount != 0) {
    if (inTable.mostlyMiddle) ResampleRowArea(outRow, inSource, entries, count);
    else ResampleRowMixed(outRow, inSource, entries, count);
  } else {
    if (inTable.mostlyAdjacent) ResampleRowTwoTap(outRow, inSource, entries, count);
    else ResampleRowTwoTapOrCopy(outRow, inSource, entries, count);
  }
}

}  // namespace resample

template <class P>
void ResampleRow(P* outRow, const P* inSource, const ResampleTableOf<P>& inTable) {
  resample::ResampleEntries(outRow, inSource, inTable, 0);
}

template <class P>
ResampleRowPlan PrepareResampleRow(const ResampleTableOf<P>& inTable) {
  if constexpr (resample::kIs8888<P>) return resample::PrepareFourTap8888(inTable);
  else return ResampleRowPlan();
}

template <class P>
void ResampleRow(P* outRow, const P* inSource, const ResampleTableOf<P>& inTable, const ResampleRowPlan& inPlan) {
  int done = 0;
  if constexpr (resample::kIs8888<P>) {
    if (!inPlan.groups.empty())
      done = resample::FourTap8888(reinterpret_cast<uint8_t*>(outRow), reinterpret_cast<const uint8_t*>(inSource),
                                   inPlan);
  }
  resample::ResampleEntries(outRow, inSource, inTable, done);
}

template <class P>
void BlendRows(P* outRow, int inWidth, const P* inRow0, const P* inRow1, const P* const* inMiddleRows,
               ResampleWeightOf<P> inWeight0, ResampleWeightOf<P> inWeight1, int inMiddleCount) {
  using L = Layout<P>;
  if (inWidth <= 0) return;
  // Types whose channels are all plain elements combine element by element; only the grey-and-alpha
  // types without middle rows treat a channel apart.
  if constexpr (L::kPlain) {
    if (!L::kGreyAlpha || inMiddleCount > 0) {
      using E = typename L::Element;
      resample::BlendElements(reinterpret_cast<E*>(outRow), inWidth * L::kChannels,
                              reinterpret_cast<const E*>(inRow0), reinterpret_cast<const E*>(inRow1),
                              reinterpret_cast<const E* const*>(inMiddleRows), inWeight0, inWeight1,
                              inMiddleCount);
      return;
    }
  }
  for (int x = 0; x < inWidth; ++x)
    outRow[x] = resample::CombineRows(x, inRow0, inRow1, inMiddleRows, inWeight0, inWeight1, inMiddleCount);
}

void LerpRGB565(PixelRGB565* outPixel, PixelRGB565 inFirst, PixelRGB565 inSecond, int32_t inWeight0,
                int32_t inWeight1) {
  *outPixel = resample::TwoSample(inFirst, inSecond, inWeight0, inWeight1);
}

#define VEK_RESAMPLE_KERNELS(P)                                                                              \
  template void ResampleRow<P>(P*, const P*, const ResampleTableOf<P>&);                                     \
  template ResampleRowPlan PrepareResampleRow<P>(const ResampleTableOf<P>&);                                 \
  template void ResampleRow<P>(P*, const P*, const ResampleTableOf<P>&, const ResampleRowPlan&);             \
  template void resample::ResampleEntries<P>(P*, const P*, const ResampleTableOf<P>&, int);                  \
  template void ResampleRowTwoTap<P>(P*, const P*, const ResampleEntryOf<P>*, int);                          \
  template void ResampleRowTwoTapOrCopy<P>(P*, const P*, const ResampleEntryOf<P>*, int);                    \
  template void ResampleRowArea<P>(P*, const P*, const ResampleEntryOf<P>*, int);                            \
  template void ResampleRowMixed<P>(P*, const P*, const ResampleEntryOf<P>*, int);                           \
  template void BlendRows<P>(P*, int, const P*, const P*, const P* const*, ResampleWeightOf<P>,              \
                             ResampleWeightOf<P>, int);

VEK_RESAMPLE_KERNELS(PixelRGBA)
VEK_RESAMPLE_KERNELS(PixelRGB)
VEK_RESAMPLE_KERNELS(PixelRGB565)
VEK_RESAMPLE_KERNELS(PixelUInt8)
VEK_RESAMPLE_KERNELS(PixelUInt16)
VEK_RESAMPLE_KERNELS(PixelBGRA)
VEK_RESAMPLE_KERNELS(PixelBGR)
VEK_RESAMPLE_KERNELS(PixelAlpha8)
VEK_RESAMPLE_KERNELS(PixelRGBA16)
VEK_RESAMPLE_KERNELS(PixelRGB16)
VEK_RESAMPLE_KERNELS(PixelBGRA16)
VEK_RESAMPLE_KERNELS(PixelBGR16)
VEK_RESAMPLE_KERNELS(PixelFloat32)
VEK_RESAMPLE_KERNELS(PixelRGBA32f)
VEK_RESAMPLE_KERNELS(PixelRGB32f)
VEK_RESAMPLE_KERNELS(PixelDouble64)
VEK_RESAMPLE_KERNELS(PixelGreyAlpah32f)
VEK_RESAMPLE_KERNELS(Pixel2D32f)
VEK_RESAMPLE_KERNELS(PixelGreyAlpah8)

#undef VEK_RESAMPLE_KERNELS

}  // namespace vek::gfx
