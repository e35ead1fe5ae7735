// Row kernels of separable resampling, one instance per pixel class: the horizontal pass
// (ResampleRow and its four kernels) and the vertical combination of resampled rows (BlendRows).
// Pure row functions over the caller's buffers: no state, no allocation.
#pragma once

#include "unit_webcam_service/gfx/image/PixelTypes.h"
#include "unit_webcam_service/gfx/draw/resample/ResampleTable.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace vek::gfx {

template <class P>
struct IsFloatPixel : std::false_type {};
template <class T, int R, int G, int B, int A, int Code, int N>
struct IsFloatPixel<PixelRGBAFloatBase<T, R, G, B, A, Code, N>> : std::true_type {};
template <class T, int Code, int Flag>
struct IsFloatPixel<PixelSingleChannelFloat<T, Code, Flag>> : std::true_type {};

// Integer pixel types (RGB565 included) take the table of 1/256 weights, float and double ones the
// table of double weights.
template <class P>
using ResampleTableOf = ResampleTable<std::conditional_t<IsFloatPixel<P>::value, float, int>>;
template <class P>
using ResampleEntryOf = typename ResampleTableOf<P>::Entry;
template <class P>
using ResampleWeightOf = typename ResampleTableOf<P>::Weight;

// One output pixel per table entry; the kernel is chosen once per table: kind 1 gathers index0;
// with middle indices the area kernel (mostlyMiddle) or the mixed one; otherwise the two-tap kernel
// (mostlyAdjacent) or the two-tap-or-copy one.
template <class P>
void ResampleRow(P* outRow, const P* inSource, const ResampleTableOf<P>& inTable);

// The horizontal pass of one table prepared once for a vector kernel: for 8-bit four-channel pixels
// and area tables whose entries each span at most four samples, every entry becomes four weights on
// four neighbouring samples and the divisor of the rule its kernel applies, so whole runs of entries
// go through the same arithmetic. Empty where that does not apply (other pixel types, other tables,
// a processor without the kernel); the values are those of ResampleRow either way.
struct ResampleRowPlan {
  // Eight entries, in pairs (2k, 2k + 1): the doubled 16-bit weight pairs of samples 0-1 and 2-3
  // repeated over the four channels of each entry, half the reciprocal of each divisor, and the
  // first of the four samples.
  struct Group {
    int32_t weights01[4][8];
    int32_t weights23[4][8];
    float halfInverse[4][8];
    int32_t start[8];
  };
  std::vector<Group> groups;  // entries 0 .. 8 x groups.size() - 1
};

template <class P>
ResampleRowPlan PrepareResampleRow(const ResampleTableOf<P>& inTable);

// ResampleRow through a plan made from the same table.
template <class P>
void ResampleRow(P* outRow, const P* inSource, const ResampleTableOf<P>& inTable, const ResampleRowPlan& inPlan);

// Two samples for every entry, twoTap not consulted.
template <class P>
void ResampleRowTwoTap(P* outRow, const P* inSource, const ResampleEntryOf<P>* inEntries, int inCount);
// Two samples where twoTap is set, else a copy of index0.
template <class P>
void ResampleRowTwoTapOrCopy(P* outRow, const P* inSource, const ResampleEntryOf<P>* inEntries, int inCount);
// The area mean for every entry.
template <class P>
void ResampleRowArea(P* outRow, const P* inSource, const ResampleEntryOf<P>* inEntries, int inCount);
// The area mean for entries with middle samples, else two samples or a copy.
template <class P>
void ResampleRowMixed(P* outRow, const P* inSource, const ResampleEntryOf<P>* inEntries, int inCount);

// inWidth pixels combined from two resampled rows and the inMiddleCount rows between them
// (inMiddleRows may be null when inMiddleCount is 0). The output must not overlap the inputs.
template <class P>
void BlendRows(P* outRow, int inWidth, const P* inRow0, const P* inRow1, const P* const* inMiddleRows,
               ResampleWeightOf<P> inWeight0, ResampleWeightOf<P> inWeight1, int inMiddleCount);

// The two-sample step of one RGB565 pixel: fields widened by shifting, weighed in 1/256, packed
// back by truncation.
void LerpRGB565(PixelRGB565* outPixel, PixelRGB565 inFirst, PixelRGB565 inSecond, int32_t inWeight0,
                int32_t inWeight1);

}  // namespace vek::gfx
