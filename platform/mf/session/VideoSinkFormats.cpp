#include "platform/mf/session/VideoSinkFormats.h"

#include "platform/mf/MfApi.h"

namespace platform::mf {

const std::vector<SinkFormat>& SinkFormatTable() {
  static const std::vector<SinkFormat> table = {
      {MFVideoFormat_RGB32, GST_VIDEO_FORMAT_BGRx},  {MFVideoFormat_ARGB32, GST_VIDEO_FORMAT_BGRA},
      {MFVideoFormat_RGB24, GST_VIDEO_FORMAT_BGR},   {MFVideoFormat_RGB565, GST_VIDEO_FORMAT_RGB16},
      {MFVideoFormat_YUY2, GST_VIDEO_FORMAT_YUY2},   {MFVideoFormat_YV12, GST_VIDEO_FORMAT_YV12},
      {MFVideoFormat_NV12, GST_VIDEO_FORMAT_NV12},   {MFVideoFormat_I420, GST_VIDEO_FORMAT_I420},
  };
  return table;
}

const SinkFormat* FindSinkFormat(GstVideoFormat inFormat) {
  for (const SinkFormat& format : SinkFormatTable()) {
    if (format.mFormat == inFormat) return &format;
  }
  return nullptr;
}

bool HasMediaTypeLayout(const GstVideoInfo& inInfo) {
  const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&inInfo);
  const gint height = GST_VIDEO_INFO_HEIGHT(&inInfo);
  const gint stride = GST_VIDEO_INFO_PLANE_STRIDE(&inInfo, 0);
  if (GST_VIDEO_INFO_PLANE_OFFSET(&inInfo, 0) != 0 || stride <= 0) return false;
  const gsize luma = static_cast<gsize>(stride) * static_cast<gsize>(height);
  switch (format) {
    case GST_VIDEO_FORMAT_NV12:
      // The chroma plane follows the luma rows, at the same stride.
      return height % 2 == 0 && GST_VIDEO_INFO_PLANE_STRIDE(&inInfo, 1) == stride &&
             GST_VIDEO_INFO_PLANE_OFFSET(&inInfo, 1) == luma;
    case GST_VIDEO_FORMAT_YV12:
      // V then U follow the luma rows, each at half the stride.
      return height % 2 == 0 && stride % 2 == 0 && GST_VIDEO_INFO_PLANE_STRIDE(&inInfo, 1) == stride / 2 &&
             GST_VIDEO_INFO_PLANE_STRIDE(&inInfo, 2) == stride / 2 && GST_VIDEO_INFO_PLANE_OFFSET(&inInfo, 1) == luma &&
             GST_VIDEO_INFO_PLANE_OFFSET(&inInfo, 2) == luma + static_cast<gsize>(stride / 2) * (height / 2);
    case GST_VIDEO_FORMAT_I420:
      // U then V, as YV12 with the chroma planes the other way round (GStreamer's plane order is U, V).
      return height % 2 == 0 && stride % 2 == 0 && GST_VIDEO_INFO_PLANE_STRIDE(&inInfo, 1) == stride / 2 &&
             GST_VIDEO_INFO_PLANE_STRIDE(&inInfo, 2) == stride / 2 && GST_VIDEO_INFO_PLANE_OFFSET(&inInfo, 1) == luma &&
             GST_VIDEO_INFO_PLANE_OFFSET(&inInfo, 2) == luma + static_cast<gsize>(stride / 2) * (height / 2);
    default: return GST_VIDEO_INFO_N_PLANES(&inInfo) == 1;
  }
}

HRESULT MediaTypeOfVideoInfo(const SinkFormat& inFormat, const GstVideoInfo& inInfo, IMFMediaType** outType) {
  if (outType == nullptr) return E_POINTER;
  *outType = nullptr;
  ComPtr<IMFMediaType> type;
  HRESULT result = MFCreateMediaType(type.ReleaseAndGetAddressOf());
  if (FAILED(result)) return result;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, inFormat.mSubtype);
  type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1);
  MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, static_cast<UINT32>(GST_VIDEO_INFO_WIDTH(&inInfo)),
                     static_cast<UINT32>(GST_VIDEO_INFO_HEIGHT(&inInfo)));
  type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(GST_VIDEO_INFO_PLANE_STRIDE(&inInfo, 0)));
  if (GST_VIDEO_INFO_FPS_N(&inInfo) > 0 && GST_VIDEO_INFO_FPS_D(&inInfo) > 0)
    MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, static_cast<UINT32>(GST_VIDEO_INFO_FPS_N(&inInfo)),
                        static_cast<UINT32>(GST_VIDEO_INFO_FPS_D(&inInfo)));
  if (GST_VIDEO_INFO_PAR_N(&inInfo) > 0 && GST_VIDEO_INFO_PAR_D(&inInfo) > 0)
    MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, static_cast<UINT32>(GST_VIDEO_INFO_PAR_N(&inInfo)),
                        static_cast<UINT32>(GST_VIDEO_INFO_PAR_D(&inInfo)));
  // YUV samples say what they mean: a sink given the decoder's own full-range or HD frames must
  // not read them as video-range standard-definition ones.
  if (GST_VIDEO_INFO_IS_YUV(&inInfo)) {
    const GstVideoColorimetry& colours = GST_VIDEO_INFO_COLORIMETRY(&inInfo);
    type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE,
                    colours.range == GST_VIDEO_COLOR_RANGE_0_255 ? MFNominalRange_0_255 : MFNominalRange_16_235);
    UINT32 matrix = MFVideoTransferMatrix_BT601;
    if (colours.matrix == GST_VIDEO_COLOR_MATRIX_BT709) matrix = MFVideoTransferMatrix_BT709;
    if (colours.matrix == GST_VIDEO_COLOR_MATRIX_SMPTE240M) matrix = MFVideoTransferMatrix_SMPTE240M;
    type->SetUINT32(MF_MT_YUV_MATRIX, matrix);
  }
  *outType = type.Detach();
  return S_OK;
}

namespace {

// YUV frames in the colours a YUV type without colour attributes stands for: video range, the
// standard-definition matrix.
bool HasDefaultYuvColours(const GstVideoInfo& inInfo) {
  const GstVideoColorimetry& colours = GST_VIDEO_INFO_COLORIMETRY(&inInfo);
  return GST_VIDEO_INFO_IS_YUV(&inInfo) && colours.range != GST_VIDEO_COLOR_RANGE_0_255 &&
         (colours.matrix == GST_VIDEO_COLOR_MATRIX_BT601 || colours.matrix == GST_VIDEO_COLOR_MATRIX_UNKNOWN);
}

bool SameChromaSampling(const GstVideoFormatInfo* inA, const GstVideoFormatInfo* inB) {
  return GST_VIDEO_FORMAT_INFO_IS_YUV(inA) && GST_VIDEO_FORMAT_INFO_IS_YUV(inB) &&
         GST_VIDEO_FORMAT_INFO_W_SUB(inA, 1) == GST_VIDEO_FORMAT_INFO_W_SUB(inB, 1) &&
         GST_VIDEO_FORMAT_INFO_H_SUB(inA, 1) == GST_VIDEO_FORMAT_INFO_H_SUB(inB, 1) &&
         GST_VIDEO_FORMAT_INFO_DEPTH(inA, 0) == GST_VIDEO_FORMAT_INFO_DEPTH(inB, 0);
}

}  // namespace

std::vector<const SinkFormat*> SinkFormatOffers(const GstVideoInfo& inDecoded) {
  std::vector<const SinkFormat*> offers;
  const auto offer = [&](const SinkFormat& inFormat) {
    for (const SinkFormat* offered : offers) {
      if (offered == &inFormat) return;
    }
    GstVideoInfo info;
    if (!gst_video_info_set_format(&info, inFormat.mFormat, GST_VIDEO_INFO_WIDTH(&inDecoded),
                                   GST_VIDEO_INFO_HEIGHT(&inDecoded)) ||
        !HasMediaTypeLayout(info))
      return;
    offers.push_back(&inFormat);
  };
  // A sink that takes the decoder's own frames gets them without a converter, their colours stated
  // on the type.
  if (const SinkFormat* own = FindSinkFormat(GST_VIDEO_INFO_FORMAT(&inDecoded))) offer(*own);
  // Frames of a YUV format the table lacks (I420) go next in the table's formats of the same
  // sampling (YV12, NV12): the converter only moves samples, and the sink's reader turns them into
  // colours as a YUV type says. Other colours (full-range JPEG, the HD matrix) are left to the RGB
  // offers, which the converter computes from the frames' own colours.
  if (HasDefaultYuvColours(inDecoded)) {
    for (const SinkFormat& format : SinkFormatTable()) {
      if (SameChromaSampling(inDecoded.finfo, gst_video_format_get_info(format.mFormat))) offer(format);
    }
  }
  for (const SinkFormat& format : SinkFormatTable()) offer(format);
  return offers;
}

}  // namespace platform::mf
