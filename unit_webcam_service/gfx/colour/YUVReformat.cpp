// The band worker of the YUV region conversions: BT.601 video range through the fixed-point tables,
// two output pixels at a time so that a shared chroma sample is looked up once.
#include "unit_webcam_service/gfx/colour/YUVReformat.h"

#include "unit_webcam_service/gfx/image/ChannelRules.h"
#include "unit_webcam_service/gfx/image/PixelTypes.h"
#include "unit_webcam_service/gfx/colour/YUVRowKernels.h"
#include "unit_webcam_service/gfx/rowops/YUVToRGBTables.h"
#include "vek/CpuFeatures.h"

#include <cstdint>
#include <type_traits>

namespace vek::gfx {

namespace {

template <class P>
constexpr bool kIsGrey =
    std::is_same_v<P, PixelUInt8> || std::is_same_v<P, PixelUInt16> || std::is_same_v<P, PixelFloat32>;

// The chroma terms of one (U, V) pair, in sixteenths.
struct ChromaTerms {
  int32_t red, green, blue;
};

inline ChromaTerms Terms(const YUVToRGBTables& t, uint8_t u, uint8_t v) {
  return {t.mRedFromV[v], t.mGreenFromU[u] + t.mGreenFromV[v], t.mBlueFromU[u]};
}

// One output pixel from its luma term and chroma terms.
template <class P>
inline void Store(const YUVToRGBTables& t, P& d, uint8_t y, const ChromaTerms& c) {
  using namespace channel;
  if constexpr (std::is_same_v<P, PixelUInt8>) {
    d.mValue = y;  // the stored luma, without the video-range expansion
  } else if constexpr (std::is_same_v<P, PixelUInt16>) {
    d.mValue = uint16_t(y << 8);
  } else if constexpr (std::is_same_v<P, PixelFloat32>) {
    d.mValue = K8(y);
  } else {
    const int32_t l = t.mLuma[y];
    const uint8_t r = t.mClamp[l + c.red], g = t.mClamp[l + c.green], b = t.mClamp[l + c.blue];
    if constexpr (std::is_same_v<P, PixelRGB565>) {
      d.mWord = Pack565(r, g, b);
    } else {
      using T = typename P::Element;
      if constexpr (std::is_same_v<T, float>) {
        d.mChannels[P::kRed] = K8(r);
        d.mChannels[P::kGreen] = K8(g);
        d.mChannels[P::kBlue] = K8(b);
        if constexpr (P::kAlpha >= 0) d.mChannels[P::kAlpha] = 1.0f;
      } else if constexpr (sizeof(T) == 2) {  // the byte shifted up: white is 0xFF00
        d.mChannels[P::kRed] = T(r << 8);
        d.mChannels[P::kGreen] = T(g << 8);
        d.mChannels[P::kBlue] = T(b << 8);
        if constexpr (P::kAlpha >= 0) d.mChannels[P::kAlpha] = 0xFF00;
      } else {
        d.mChannels[P::kRed] = r;
        d.mChannels[P::kGreen] = g;
        d.mChannels[P::kBlue] = b;
        if constexpr (P::kAlpha >= 0) d.mChannels[P::kAlpha] = 255;
      }
    }
  }
}

// The vector kernel for this output class, or none.
template <class P>
constexpr YUVRowKernelOutput kKernelOutput = std::is_same_v<P, PixelBGRA>  ? YUVRowKernelOutput::BGRA
                                             : std::is_same_v<P, PixelRGBA> ? YUVRowKernelOutput::RGBA
                                             : std::is_same_v<P, PixelBGR>  ? YUVRowKernelOutput::BGR
                                             : std::is_same_v<P, PixelRGB>  ? YUVRowKernelOutput::RGB
                                                                            : YUVRowKernelOutput::None;

}  // namespace

template <class P>
void YUVReformat<P>::ProcessBand(int inJob) {
  const YUVToRGBTables& t = gYUVToRGBTables;
  const int64_t rows = (mY1 - mY0) / mStep, columns = (mX1 - mX0) / mStep;
  const int first = int(inJob * rows / mNumJobs), last = int((inJob + 1) * rows / mNumJobs);
  YUVPixelIterator it = mSource;  // the bands share the record; each walks its own copy
  const int n = int(columns);
  const bool shared = it.mUStep0 == 0 && it.mVStep0 == 0;
  const bool avx2 = vek::CpuHasAVX2();
  if (first >= last) return;
  // The walk places the band's first row; every later row is whole strides on from it, so the
  // divisions of the walk are made once a band rather than once a row.
  const int64_t firstRow = int64_t(mY0) + int64_t(first) * mStep;
  it.MoveTo(mX0, firstRow, mStep);
  const uint8_t* const firstY = it.mCurY;
  const uint8_t* const firstU = it.mCurU;
  const uint8_t* const firstV = it.mCurV;
  const int32_t chromaRowShift = it.mChromaRowShift;
  for (int r = first; r < last; ++r) {
    const int64_t row = int64_t(mY0) + int64_t(r) * mStep;
    const int64_t chromaRows = (row >> chromaRowShift) - (firstRow >> chromaRowShift);
    const uint8_t* py = firstY + (row - firstRow) * int64_t(it.mYStride);
    const uint8_t* pu = firstU + chromaRows * int64_t(it.mUStride);
    const uint8_t* pv = firstV + chromaRows * int64_t(it.mVStride);
    P* d = reinterpret_cast<P*>(static_cast<uint8_t*>(mDst) + int64_t(r) * mDstStride);
    int j = 0;
    if constexpr (kIsGrey<P>) {
      for (; j < n; ++j, py += it.mYStep) Store(t, d[j], *py, ChromaTerms{});
      continue;
    } else {
      if constexpr (kKernelOutput<P> != YUVRowKernelOutput::None) {
        if (mStep == 1 && shared) {
          // The row kernel and, where the processor has it, its vector twin for the start.
          uint8_t* out = reinterpret_cast<uint8_t*>(d);
          if (avx2) j = ConvertYUVRowAVX2(py, pu, pv, it.mUStep1, out, n, kKernelOutput<P>);
          if (j < n)
            ConvertYUVRowPlain(py + int64_t(j) * it.mYStep, pu + int64_t(j / 2) * it.mUStep1,
                               pv + int64_t(j / 2) * it.mVStep1, it.mUStep1, out + int64_t(j) * int64_t(sizeof(P)),
                               n - j, kKernelOutput<P>);
          continue;
        }
      }
      if (shared) {
        for (; j + 1 < n; j += 2) {
          const ChromaTerms c = Terms(t, *pu, *pv);
          Store(t, d[j], py[0], c);
          Store(t, d[j + 1], py[it.mYStep], c);
          py += 2 * it.mYStep;
          pu += it.mUStep1;
          pv += it.mVStep1;
        }
      } else {
        for (; j + 1 < n; j += 2) {
          Store(t, d[j], *py, Terms(t, *pu, *pv));
          py += it.mYStep;
          pu += it.mUStep0;
          pv += it.mVStep0;
          Store(t, d[j + 1], *py, Terms(t, *pu, *pv));
          py += it.mYStep;
          pu += it.mUStep1;
          pv += it.mVStep1;
        }
      }
      if (j < n) Store(t, d[j], *py, Terms(t, *pu, *pv));  // an odd count: the last pixel alone
    }
  }
}

template struct YUVReformat<PixelBGRA>;
template struct YUVReformat<PixelBGR>;
template struct YUVReformat<PixelRGBA>;
template struct YUVReformat<PixelRGB>;
template struct YUVReformat<PixelBGRA16>;
template struct YUVReformat<PixelBGR16>;
template struct YUVReformat<PixelRGBA16>;
template struct YUVReformat<PixelRGB16>;
template struct YUVReformat<PixelBGRA32f>;
template struct YUVReformat<PixelBGR32f>;
template struct YUVReformat<PixelRGBA32f>;
template struct YUVReformat<PixelRGB32f>;
template struct YUVReformat<PixelUInt8>;
template struct YUVReformat<PixelUInt16>;
template struct YUVReformat<PixelFloat32>;
template struct YUVReformat<PixelRGB565>;

}  // namespace vek::gfx
