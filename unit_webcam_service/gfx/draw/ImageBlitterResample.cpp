// The separable resampler of the drawing path: one sampling table per axis, each needed source row
// converted and resampled horizontally at most once into a two-slot cache, destination rows copied,
// combined or composited from the cached rows.
#include "unit_webcam_service/gfx/draw/Compositing.h"
#include "unit_webcam_service/gfx/draw/ImageBlitter.h"
#include "unit_webcam_service/gfx/draw/ImageBlitterPairs.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleKernels.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleRowCache.h"
#include "unit_webcam_service/gfx/rowops/RowTransformFactory.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleVector.h"
#include "unit_webcam_service/gfx/rowops/PixelTraits.h"

#include <cstring>
#include <type_traits>
#include <vector>

namespace vek::gfx {

template <class Work, class Dst>
void ImageBlitter<Work, Dst>::ResampleInto(const DstView& inView, int inKind, bool inBlend, bool inPremultiplied) {
  // Work differs from Dst only for blending into a destination without alpha; a destination without
  // alpha drawn from its own type is a copy.
  constexpr bool kSameType = std::is_same_v<Work, Dst>;
  constexpr bool kCanBlend = rowops::kHasAlpha<Work>;
  const bool blend = kCanBlend && (inBlend || !kSameType);
  const int op = inPremultiplied ? RowOp_BlendPremultiplied : RowOp_Blend;

  const int32_t viewWidth = inView.GetWidth(), viewHeight = inView.GetHeight();
  const ResampleTableOf<Work> vertical(mHeight, viewHeight, inKind);
  const ResampleTableOf<Work> horizontal(mWidth, viewWidth, inKind);
  ResampleRowCache<int(sizeof(Work))> cache(viewWidth, vertical.maxMiddleCount);
  // A source without rows gives no vertical entries; nothing can be read from it.
  if (!mReadable || inView.GetPixels() == nullptr || viewWidth <= 0) return;
  if (!kSameType && !blend) return;

  std::vector<const Work*> middleRows;
  for (const auto& row : cache.middleRows) middleRows.push_back(reinterpret_cast<const Work*>(row.get()));
  const Work* const* middleList = middleRows.empty() ? nullptr : middleRows.data();

  // Halving four-channel and grey rows by area takes a path of its own, found once per call; other
  // area shrinks of four-channel rows go through the table's four-tap plan.
  int halving = 0;
  if constexpr (resample::kIs8888<Work> || resample::kIsGrey8<Work>) halving = resample::HalvingPrefix(horizontal);
  const ResampleRowPlan plan = halving > 0 ? ResampleRowPlan() : PrepareResampleRow<Work>(horizontal);
  auto resampleRow = [&](Work* outRow, int32_t inIndex) {
    const Work* source = reinterpret_cast<const Work*>(GetSourceRow(inIndex));
    if constexpr (resample::kIs8888<Work>) {
      if (halving > 0) {
        resample::Halve8888(reinterpret_cast<uint8_t*>(outRow),
                            reinterpret_cast<const uint8_t*>(source + horizontal.entries[0].index0), halving);
        resample::ResampleEntries(outRow, source, horizontal, halving);
        return;
      }
    } else if constexpr (resample::kIsGrey8<Work>) {
      if (halving > 0) {
        resample::Halve8(reinterpret_cast<uint8_t*>(outRow),
                         reinterpret_cast<const uint8_t*>(source + horizontal.entries[0].index0), halving);
        resample::ResampleEntries(outRow, source, horizontal, halving);
        return;
      }
    }
    ResampleRow(outRow, source, horizontal, plan);
  };
  auto resampled = [&](int32_t inIndex) {
    return reinterpret_cast<const Work*>(
        cache.Fetch(inIndex, [&](uint8_t* outBuffer) { resampleRow(reinterpret_cast<Work*>(outBuffer), inIndex); }));
  };

  for (int32_t d = 0; d < viewHeight; ++d) {
    const auto& e = vertical.entries[size_t(d)];
    const Work* a = resampled(e.index0);
    const Work* b = nullptr;
    if (e.twoTap) {
      b = resampled(e.index1);
      for (int32_t j = 0; j < e.middleCount; ++j) {
        resampleRow(reinterpret_cast<Work*>(cache.middleRows[size_t(j)].get()), e.index0 + 1 + j);
      }
    }
    Dst* out = reinterpret_cast<Dst*>(inView.GetRow(d));

    if (!blend) {
      if constexpr (kSameType) {
        if (b == nullptr) std::memcpy(out, a, size_t(viewWidth) * sizeof(Work));
        else BlendRows(out, viewWidth, a, b, middleList, e.weight0, e.weight1, e.middleCount);
      }
      continue;
    }
    if constexpr (kCanBlend) {
      if (b == nullptr) {
        if constexpr (std::is_same_v<Dst, PixelGreyAlpah8> || std::is_same_v<Dst, PixelAlpha8>) {
          CompositeRowSelect(out, viewWidth, a, inPremultiplied);
        } else if (op == RowOp_BlendPremultiplied) {
          CompositeRow<RowOp_BlendPremultiplied>(out, viewWidth, a);
        } else {
          CompositeRow<RowOp_Blend>(out, viewWidth, a);
        }
      } else if (op == RowOp_BlendPremultiplied) {
        // Alpha8 has no premultiplied rule: its row stays as it is.
        if constexpr (!std::is_same_v<Dst, PixelAlpha8>)
          CompositeRows<RowOp_BlendPremultiplied>(out, viewWidth, a, b, middleList, e.weight0, e.weight1,
                                                  e.middleCount);
      } else {
        CompositeRows<RowOp_Blend>(out, viewWidth, a, b, middleList, e.weight0, e.weight1, e.middleCount);
      }
    }
  }
}

#define VEK_BLITTER_RESAMPLE(Work, Dst)                                                                    \
  template void ImageBlitter<Work, Dst>::ResampleInto(const ImageBlitter<Work, Dst>::DstView&, int, bool, \
                                                      bool);
VEK_FOR_EACH_BLIT_PAIR(VEK_BLITTER_RESAMPLE)
#undef VEK_BLITTER_RESAMPLE

}  // namespace vek::gfx
