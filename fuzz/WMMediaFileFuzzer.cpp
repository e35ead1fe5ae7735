// Any bytes as a movie read through an application's stream: opening (with the frame index), the
// header attributes, and decoding packets into a planar and a bottom-up RGB output never crash and
// never write past a sample's buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/wm/HeaderAttributes.h"
#include "platform/wm/MediaFile.h"
#include "platform/wm/OutputPipeline.h"
#include "platform/wm/SampleBuffer.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using namespace platform::wm;
using platform::com::ComPtr;

// The bytes as a stream that reads and seeks.
class BytesStream final : public platform::com::ComObject<platform::com::IStream> {
public:
  BytesStream(const uint8_t* inData, size_t inSize) : mData(inData, inData + inSize) {}
  HRESULT Read(void* outData, ULONG inSize, ULONG* outRead) override {
    const size_t count = mPosition < mData.size() ? std::min<size_t>(inSize, mData.size() - mPosition) : 0;
    if (count > 0) std::memcpy(outData, mData.data() + mPosition, count);
    mPosition += count;
    if (outRead != nullptr) *outRead = ULONG(count);
    return count < inSize ? S_FALSE : S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(LONGLONG inMove, DWORD inOrigin, ULONGLONG* outPosition) override {
    const int64_t base = inOrigin == 0 ? 0 : inOrigin == 1 ? int64_t(mPosition) : int64_t(mData.size());
    if (inOrigin > 2 || base + inMove < 0) return E_INVALIDARG;
    mPosition = size_t(base + inMove);
    if (outPosition != nullptr) *outPosition = mPosition;
    return S_OK;
  }
  HRESULT SetSize(ULONGLONG) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULONGLONG, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULONGLONG, ULONGLONG, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }
  HRESULT Stat(platform::com::STATSTG* outStat, DWORD) override {
    outStat->cbSize = mData.size();
    return S_OK;
  }

private:
  std::vector<uint8_t> mData;
  size_t mPosition = 0;
};

class Host final : public PipelineHost {
public:
  VideoTarget mTarget;
  std::shared_ptr<SamplePool> mPool = std::make_shared<SamplePool>();
  VideoTarget VideoTargetOf(DWORD) override { return mTarget; }
  INSSBuffer* AllocateSample(DWORD, DWORD inSize) override { return SampleBuffer::Create(mPool, inSize); }
};

constexpr int kPackets = 64;
constexpr int64_t kMostPixels = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
  (void)quiet;
  ComPtr<BytesStream> stream = ComPtr<BytesStream>::Adopt(new BytesStream(inData, inSize));
  const std::atomic<bool> interrupt{false};
  MediaFile media;
  if (FAILED(media.Open(std::string(), stream.Get(), &interrupt))) return 0;
  HeaderAttributes attributes = HeaderAttributes::FromMedia(media);
  WORD count = 0;
  attributes.CountEx(0, &count);

  Host host;
  std::vector<std::unique_ptr<OutputPipeline>> pipelines;
  for (const MediaStream& stream : media.Streams()) {
    if (stream.mVideo && int64_t(stream.mWidth) * stream.mHeight > kMostPixels) continue;
    const int channels = std::min(stream.mChannels, 8);
    auto pipeline = std::make_unique<OutputPipeline>(DWORD(pipelines.size()), media, stream, channels,
                                                     DWORD(std::max(channels, 1) * 2 * 4410), std::vector<BYTE>{1, 1});
    if (!pipeline->OpenDecoder()) continue;
    pipeline->Reposition(0, std::nullopt, OutputPipeline::kNoLimit, false);
    pipelines.push_back(std::move(pipeline));
  }
  AVPacket* packet = av_packet_alloc();
  for (int round = 0; round < 2; ++round) {
    // Planar YUV first, then bottom-up RGB, each at the first video stream's size.
    const MediaStream* video = nullptr;
    for (const MediaStream& stream : media.Streams()) {
      if (stream.mVideo && video == nullptr) video = &stream;
    }
    host.mTarget.mFormat = FindVideoFormat(round == 0 ? WMMEDIASUBTYPE_YV12 : WMMEDIASUBTYPE_RGB24);
    host.mTarget.mWidth = video != nullptr ? video->mWidth : 0;
    host.mTarget.mHeight = video != nullptr ? video->mHeight : 0;
    host.mTarget.mBottomUp = true;
    if (video != nullptr && !FitsSize(*host.mTarget.mFormat, host.mTarget.mWidth, host.mTarget.mHeight))
      host.mTarget.mFormat = FindVideoFormat(WMMEDIASUBTYPE_RGB32);
    if (round == 1 && !media.SeekToStart()) break;
    for (auto& pipeline : pipelines) pipeline->Reposition(0, std::nullopt, OutputPipeline::kNoLimit, round == 1);
    for (int i = 0; i < kPackets && packet != nullptr && media.ReadPacket(packet) >= 0; ++i) {
      for (auto& pipeline : pipelines) {
        AVPacket* copy = pipeline->StreamIndex() == packet->stream_index ? av_packet_clone(packet) : nullptr;
        if (copy != nullptr) {
          pipeline->PushPacket(copy);
          while (pipeline->CanDecode() && pipeline->QueuedPackets() > 0) pipeline->DecodeNext(host);
          while (pipeline->HasReady()) pipeline->TakeFront();
        }
      }
      av_packet_unref(packet);
    }
    for (auto& pipeline : pipelines) {
      pipeline->EndPackets();
      while (pipeline->CanDecode()) pipeline->DecodeNext(host);
      while (pipeline->HasReady()) pipeline->TakeFront();
    }
  }
  av_packet_free(&packet);
  pipelines.clear();
  return 0;
}
