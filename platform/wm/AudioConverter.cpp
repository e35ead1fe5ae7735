#include "platform/wm/AudioConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace platform::wm {

AudioConverter::~AudioConverter() { swr_free(&mContext); }

bool AudioConverter::Convert(const AVFrame& inFrame, std::vector<uint8_t>& outBytes) {
  if (inFrame.nb_samples <= 0 || inFrame.sample_rate <= 0 || inFrame.ch_layout.nb_channels <= 0) return false;
  const uint64_t mask = inFrame.ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? inFrame.ch_layout.u.mask : 0;
  if (mContext == nullptr || inFrame.format != mInFormat || inFrame.sample_rate != mInRate ||
      inFrame.ch_layout.nb_channels != mInChannels || mask != mInMask) {
    swr_free(&mContext);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, mChannels);
    const int made = swr_alloc_set_opts2(&mContext, &outLayout, AV_SAMPLE_FMT_S16, mSampleRate,
                                         const_cast<AVChannelLayout*>(&inFrame.ch_layout),
                                         AVSampleFormat(inFrame.format), inFrame.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (made < 0 || swr_init(mContext) < 0) {
      swr_free(&mContext);
      return false;
    }
    mInFormat = inFrame.format;
    mInRate = inFrame.sample_rate;
    mInChannels = inFrame.ch_layout.nb_channels;
    mInMask = mask;
  }
  const int room = swr_get_out_samples(mContext, inFrame.nb_samples);
  if (room <= 0) return room == 0;
  const size_t frameBytes = size_t(mChannels) * 2;
  const size_t at = outBytes.size();
  outBytes.resize(at + size_t(room) * frameBytes);
  uint8_t* out = outBytes.data() + at;
  const int converted =
      swr_convert(mContext, &out, room, const_cast<const uint8_t**>(inFrame.extended_data), inFrame.nb_samples);
  if (converted < 0) {
    outBytes.resize(at);
    return false;
  }
  outBytes.resize(at + size_t(converted) * frameBytes);
  return true;
}

}  // namespace platform::wm
