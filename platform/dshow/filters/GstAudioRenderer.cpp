#include "platform/dshow/filters/GstAudioRenderer.h"

#include <gst/app/gstappsrc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/dshow/filters/MediaFilters.h"

namespace platform::dshow {

namespace {

using gst::ElementPtr;

constexpr int kSinkOpenMilliseconds = 5000;

bool NullOutputAsked() {
  const char* output = std::getenv("VEK_AUDIO_OUTPUT");
  return output != nullptr && std::strcmp(output, "null") == 0;
}

// The automatic audio sink when it opens (ready means a device was found and opened).
ElementPtr OpenAudioSink(bool& outNull) {
  outNull = true;
  if (!NullOutputAsked()) {
    ElementPtr sink = gst::MakeElement("autoaudiosink");
    if (sink && gst::SetStateAndWait(sink.get(), GST_STATE_READY, kSinkOpenMilliseconds)) {
      outNull = false;
      return sink;
    }
    if (sink) gst_element_set_state(sink.get(), GST_STATE_NULL);
  }
  ElementPtr sink = gst::MakeElement("fakesink");
  if (sink) g_object_set(sink.get(), "sync", FALSE, "async", FALSE, nullptr);
  return sink;
}

}  // namespace

GstAudioRenderer::GstAudioRenderer(HRESULT* outResult)
    : CBaseRenderer(CLSID_GstAudioRenderer, "Audio renderer", nullptr, outResult) {}

GstAudioRenderer::~GstAudioRenderer() {
  std::lock_guard lock(mMutex);
  if (mPipeline) gst_element_set_state(mPipeline.get(), GST_STATE_NULL);
}

CUnknown* GstAudioRenderer::CreateInstance(IUnknown*, HRESULT* outResult) { return new GstAudioRenderer(outResult); }

HRESULT GstAudioRenderer::NonDelegatingQueryInterface(REFIID inIid, void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  if (inIid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), outObject);
  return CBaseRenderer::NonDelegatingQueryInterface(inIid, outObject);
}

HRESULT GstAudioRenderer::CheckMediaType(const CMediaType* inType) {
  if (inType == nullptr) return E_POINTER;
  gst::AudioFormat format;
  return gst::AudioFormatOfMediaType(*inType, format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT GstAudioRenderer::SetMediaType(const CMediaType* inType) {
  gst::AudioFormat format;
  if (inType == nullptr || !gst::AudioFormatOfMediaType(*inType, format)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (const HRESULT hr = BuildPipeline(format); FAILED(hr)) return hr;
  return CBaseRenderer::SetMediaType(inType);
}

HRESULT GstAudioRenderer::BuildPipeline(const gst::AudioFormat& inFormat) {
  if (!gst::EnsureInitialised()) return VFW_E_RUNTIME_ERROR;
  std::lock_guard lock(mMutex);
  if (mPipeline) gst_element_set_state(mPipeline.get(), GST_STATE_NULL);
  mPipeline.reset();
  mSource = mVolume = mPanorama = nullptr;
  ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  ElementPtr source = gst::MakeElement("appsrc");
  ElementPtr convert = gst::MakeElement("audioconvert");
  ElementPtr resample = gst::MakeElement("audioresample");
  ElementPtr volume = gst::MakeElement("volume");
  ElementPtr panorama = inFormat.mChannels <= 2 ? gst::MakeElement("audiopanorama") : nullptr;
  bool nullSink = true;
  ElementPtr sink = OpenAudioSink(nullSink);
  if (!pipeline || !source || !convert || !resample || !volume || !sink) return REGDB_E_CLASSNOTREG;
  gst::CapsPtr caps = gst::CapsOfAudioFormat(inFormat);
  // The base class hands samples over at their time: the sink plays them as they come.
  g_object_set(source.get(), "caps", caps.get(), "format", GST_FORMAT_TIME, "is-live", TRUE, "do-timestamp", TRUE,
               nullptr);
  const bool linked =
      panorama ? gst::AddAndLink(GST_BIN(pipeline.get()), {source.get(), convert.get(), panorama.get(), resample.get(),
                                                           volume.get(), sink.get()})
               : gst::AddAndLink(GST_BIN(pipeline.get()),
                                 {source.get(), convert.get(), resample.get(), volume.get(), sink.get()});
  if (!linked) return VFW_E_CANNOT_CONNECT;
  mSource = source.get();
  mVolume = volume.get();
  mPanorama = panorama.get();
  mNullSink = nullSink;
  mPipeline = std::move(pipeline);
  mBytes = 0;
  ApplyLevels();
  return S_OK;
}

HRESULT GstAudioRenderer::BreakConnect() {
  {
    std::lock_guard lock(mMutex);
    if (mPipeline) gst_element_set_state(mPipeline.get(), GST_STATE_NULL);
    mPipeline.reset();
    mSource = mVolume = mPanorama = nullptr;
  }
  return CBaseRenderer::BreakConnect();
}

HRESULT GstAudioRenderer::OnStartStreaming() {
  std::lock_guard lock(mMutex);
  if (mPipeline && gst_element_set_state(mPipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT GstAudioRenderer::OnStopStreaming() {
  std::lock_guard lock(mMutex);
  if (mPipeline) gst_element_set_state(mPipeline.get(), GST_STATE_PAUSED);
  return S_OK;
}

HRESULT GstAudioRenderer::DoRenderSample(IMediaSample* inSample) {
  BYTE* data = nullptr;
  if (FAILED(inSample->GetPointer(&data)) || data == nullptr) return E_POINTER;
  const long length = inSample->GetActualDataLength();
  if (length <= 0) return S_OK;
  std::lock_guard lock(mMutex);
  if (mSource == nullptr) return VFW_E_NOT_CONNECTED;
  GstBuffer* buffer = gst_buffer_new_memdup(data, static_cast<gsize>(length));
  if (gst_app_src_push_buffer(GST_APP_SRC(mSource), buffer) != GST_FLOW_OK) return S_OK;
  mBytes += static_cast<uint64_t>(length);
  return S_OK;
}

void GstAudioRenderer::ApplyLevels() {
  // Called with mMutex held.
  if (mVolume != nullptr) {
    const double gain = mVolumeLevel <= -10000 ? 0.0 : std::pow(10.0, static_cast<double>(mVolumeLevel) / 2000.0);
    g_object_set(mVolume, "volume", gain, nullptr);
  }
  if (mPanorama != nullptr) g_object_set(mPanorama, "panorama", static_cast<float>(mBalance) / 10000.0f, nullptr);
}

HRESULT GstAudioRenderer::put_Volume(long inVolume) {
  if (inVolume < -10000 || inVolume > 0) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  mVolumeLevel = inVolume;
  ApplyLevels();
  return S_OK;
}

HRESULT GstAudioRenderer::get_Volume(long* outVolume) {
  if (outVolume == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outVolume = mVolumeLevel;
  return S_OK;
}

HRESULT GstAudioRenderer::put_Balance(long inBalance) {
  if (inBalance < -10000 || inBalance > 10000) return E_INVALIDARG;
  std::lock_guard lock(mMutex);
  mBalance = inBalance;
  ApplyLevels();
  return S_OK;
}

HRESULT GstAudioRenderer::get_Balance(long* outBalance) {
  if (outBalance == nullptr) return E_POINTER;
  std::lock_guard lock(mMutex);
  *outBalance = mBalance;
  return S_OK;
}

bool GstAudioRenderer::UsesNullSink() {
  std::lock_guard lock(mMutex);
  return mNullSink;
}

uint64_t GstAudioRenderer::BytesRendered() {
  std::lock_guard lock(mMutex);
  return mBytes;
}

}  // namespace platform::dshow
