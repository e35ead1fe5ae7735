#include "platform/mf/session/PlaybackBranch.h"

#include <gst/base/gstbasetransform.h>

#include <cstring>

#include "platform/mf/MfCodes.h"
#include "platform/mf/MfInject.h"
#include "platform/mf/session/StreamMediaTypes.h"
#include "platform/mf/session/VideoSinkFormats.h"

namespace platform::mf {

namespace {

// Decoded frames an appsink may hold ahead of the sink's requests: the decoder runs a little ahead
// without racing away from the presentation.
constexpr guint kAppSinkFrames = 2;

bool HasKlass(GstElement* inElement, const char* inWord) {
  GstElementFactory* factory = gst_element_get_factory(inElement);
  const char* klass = factory != nullptr ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
  return klass != nullptr && std::strstr(klass, inWord) != nullptr;
}

gst::CapsPtr PadCaps(GstElement* inElement, const char* inPad) {
  gst::ObjectPtr<GstPad> pad(gst_element_get_static_pad(inElement, inPad));
  return gst::CapsPtr(pad ? gst_pad_get_current_caps(pad.get()) : nullptr);
}

PlaybackBranch::Transform Describe(GstElement* inElement, bool inDecoder) {
  PlaybackBranch::Transform transform;
  GstElementFactory* factory = gst_element_get_factory(inElement);
  if (factory != nullptr) {
    transform.mFactory = GST_OBJECT_NAME(factory);
    const char* name = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
    transform.mLongName = name != nullptr ? name : transform.mFactory;
  }
  transform.mDecoder = inDecoder;
  transform.mInput = PadCaps(inElement, "sink");
  transform.mOutput = PadCaps(inElement, "src");
  return transform;
}

bool Converts(GstElement* inElement) {
  return inElement != nullptr && GST_IS_BASE_TRANSFORM(inElement) &&
         !gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(inElement)) && PadCaps(inElement, "src");
}

// Failure injection of the audio device: an armed "AudioRenderer::Render" makes the device fail
// as a device that went away does (an error from inside it), and drops the sound.
GstPadProbeReturn OnDeviceBuffer(GstPad* inPad, GstPadProbeInfo*, gpointer) {
  if (!::platform::mf::TakeInjectedFailure("AudioRenderer::Render")) return GST_PAD_PROBE_OK;
  gst::ObjectPtr<GstElement> device(gst_pad_get_parent_element(inPad));
  if (device) {
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE, "the audio device went away");
    gst_element_post_message(device.get(), gst_message_new_error(GST_OBJECT(device.get()), error, nullptr));
    g_error_free(error);
  }
  return GST_PAD_PROBE_DROP;
}

}  // namespace

PlaybackBranch::PlaybackBranch(Kind inKind, std::shared_ptr<SourcePipeline> inPipeline, size_t inStream)
    : mKind(inKind), mPipeline(std::move(inPipeline)), mStream(inStream) {}

PlaybackBranch::~PlaybackBranch() {
  if (mFeed) mFeed->Detach();
  if (mDecoder) g_signal_handlers_disconnect_by_data(mDecoder.get(), this);
}

std::unique_ptr<PlaybackBranch> PlaybackBranch::MakeVideo(std::shared_ptr<SourcePipeline> inPipeline, size_t inStream,
                                                          ComPtr<IMFStreamSink> inSink, StreamFeed::Notify inNotify) {
  std::unique_ptr<PlaybackBranch> branch(new PlaybackBranch(Kind::Video, std::move(inPipeline), inStream));
  branch->mSink = std::move(inSink);
  branch->mNotify = std::move(inNotify);
  branch->mDecoder = gst::MakeElement("decodebin");
  branch->mConvert = gst::MakeElement("videoconvert");
  branch->mAppSink = gst::MakeElement("appsink");
  if (branch->mAppSink) {
    g_object_set(branch->mAppSink.get(), "sync", FALSE, "max-buffers", kAppSinkFrames, "drop", FALSE,
                 "enable-last-sample", FALSE, nullptr);
    branch->mFeed = std::make_shared<StreamFeed>(branch->mSink, branch->mAppSink.get(), branch->mNotify);
  }
  return branch;
}

std::unique_ptr<PlaybackBranch> PlaybackBranch::MakeAudio(std::shared_ptr<SourcePipeline> inPipeline, size_t inStream,
                                                          gst::ElementPtr inOutput) {
  std::unique_ptr<PlaybackBranch> branch(new PlaybackBranch(Kind::Audio, std::move(inPipeline), inStream));
  branch->mDecoder = gst::MakeElement("decodebin");
  branch->mConvert = gst::MakeElement("audioconvert");
  branch->mResample = gst::MakeElement("audioresample");
  branch->mVolumeElement = gst::MakeElement("volume");
  branch->mVolume = branch->mVolumeElement.get();
  branch->mOutput = std::move(inOutput);
  return branch;
}

std::unique_ptr<PlaybackBranch> PlaybackBranch::MakeDiscard(std::shared_ptr<SourcePipeline> inPipeline, size_t inStream) {
  std::unique_ptr<PlaybackBranch> branch(new PlaybackBranch(Kind::Discard, std::move(inPipeline), inStream));
  branch->mOutput = gst::MakeElement("fakesink");
  // Text and data streams are sparse: the preroll does not wait for them.
  if (branch->mOutput) g_object_set(branch->mOutput.get(), "sync", FALSE, "async", FALSE, nullptr);
  return branch;
}

bool PlaybackBranch::CanDecode(const GstCaps* inCaps) {
  if (inCaps == nullptr || gst_caps_get_size(inCaps) == 0) return false;
  if (IsRawCaps(inCaps)) return true;
  GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
  GList* taking = gst_element_factory_list_filter(decoders, inCaps, GST_PAD_SINK, FALSE);
  const bool found = taking != nullptr;
  gst_plugin_feature_list_free(taking);
  gst_plugin_feature_list_free(decoders);
  return found;
}

HRESULT PlaybackBranch::Build() {
  if (mStream >= mPipeline->StreamCount()) return E_INVALIDARG;
  std::vector<GstElement*> chain;
  switch (mKind) {
    case Kind::Video:
      if (!mDecoder || !mConvert || !mAppSink || !mFeed) return E_FAIL;
      chain = {mConvert.get(), mAppSink.get()};
      break;
    case Kind::Audio:
      if (!mDecoder || !mConvert || !mResample || !mVolumeElement || !mOutput) return E_FAIL;
      chain = {mConvert.get(), mResample.get(), mVolumeElement.get(), mOutput.get()};
      break;
    case Kind::Discard:
      if (!mOutput) return E_FAIL;
      chain = {mOutput.get()};
      break;
  }
  GstBin* bin = GST_BIN(mPipeline->Pipeline());
  if (mDecoder) {
    g_signal_connect(mDecoder.get(), "pad-added", G_CALLBACK(&PlaybackBranch::OnDecodedPad), this);
    if (!gst_bin_add(bin, mDecoder.get())) return E_FAIL;
  }
  for (GstElement* element : chain) {
    if (!gst_bin_add(bin, element)) return E_FAIL;
  }
  for (size_t i = 1; i < chain.size(); ++i) {
    if (!gst_element_link(chain[i - 1], chain[i])) return MF_E_TOPO_CANNOT_CONNECT;
  }
  // Downstream first, so nothing flows into an element that is not ready.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) gst_element_sync_state_with_parent(*it);
  if (mDecoder) gst_element_sync_state_with_parent(mDecoder.get());
  GstElement* first = mDecoder ? mDecoder.get() : chain.front();
  gst::ObjectPtr<GstPad> input(gst_element_get_static_pad(first, "sink"));
  if (!input || gst_pad_link(mPipeline->StreamAt(mStream).mPad, input.get()) != GST_PAD_LINK_OK)
    return MF_E_TOPO_CANNOT_CONNECT;
  if (mKind == Kind::Discard) {
    std::lock_guard lock(mMutex);
    mConnected = true;
  }
  if (mKind == Kind::Audio) {
    gst::ObjectPtr<GstPad> device(gst_element_get_static_pad(mOutput.get(), "sink"));
    if (device) gst_pad_add_probe(device.get(), GST_PAD_PROBE_TYPE_BUFFER, &OnDeviceBuffer, nullptr, nullptr);
  }
  return S_OK;
}

void PlaybackBranch::OnDecodedPad(GstElement*, GstPad* inPad, gpointer inSelf) {
  static_cast<PlaybackBranch*>(inSelf)->LinkDecoded(inPad);
}

void PlaybackBranch::Fail(HRESULT inResult) {
  std::lock_guard lock(mMutex);
  if (SUCCEEDED(mResult)) mResult = inResult;
}

void PlaybackBranch::LinkDecoded(GstPad* inPad) {
  {
    std::lock_guard lock(mMutex);
    if (mConnected) return;  // one decoded stream per branch
  }
  gst::CapsPtr caps(gst_pad_get_current_caps(inPad));
  if (!caps) caps.reset(gst_pad_query_caps(inPad, nullptr));
  if (!caps || !IsRawCaps(caps.get())) {
    Fail(MF_E_TOPO_CODEC_NOT_FOUND);
    return;
  }
  if (mKind == Kind::Video) {
    GstVideoInfo decoded;
    if (!gst_video_info_from_caps(&decoded, caps.get())) {
      Fail(MF_E_TOPO_CODEC_NOT_FOUND);
      return;
    }
    ComPtr<IMFMediaTypeHandler> handler;
    if (FAILED(mSink->GetMediaTypeHandler(handler.ReleaseAndGetAddressOf())) || !handler) {
      Fail(MF_E_TOPO_CANNOT_CONNECT);
      return;
    }
    bool accepted = false;
    GstVideoInfo chosen;
    gst::CapsPtr sinkCaps;
    for (const SinkFormat* offer : SinkFormatOffers(decoded)) {
      // The decoded caps with the offered format: size, rate, aspect and (for YUV) the colours
      // stay as the decoder has them, so the converter changes only the layout.
      gst::CapsPtr offered(gst_caps_copy(caps.get()));
      GstStructure* structure = gst_caps_get_structure(offered.get(), 0);
      gst_structure_set(structure, "format", G_TYPE_STRING, gst_video_format_to_string(offer->mFormat), nullptr);
      if (!GST_VIDEO_FORMAT_INFO_IS_YUV(gst_video_format_get_info(offer->mFormat))) {
        gst_structure_remove_fields(structure, "colorimetry", "chroma-site", nullptr);
      }
      GstVideoInfo info;
      if (!gst_video_info_from_caps(&info, offered.get())) continue;
      ComPtr<IMFMediaType> type;
      if (FAILED(MediaTypeOfVideoInfo(*offer, info, type.ReleaseAndGetAddressOf()))) continue;
      if (handler->IsMediaTypeSupported(type.Get(), nullptr) != S_OK) continue;
      if (FAILED(handler->SetCurrentMediaType(type.Get()))) continue;
      accepted = true;
      chosen = info;
      sinkCaps = std::move(offered);
      break;
    }
    if (!accepted) {
      Fail(MF_E_TOPO_CANNOT_CONNECT);
      return;
    }
    g_object_set(mAppSink.get(), "caps", sinkCaps.get(), nullptr);
    mFeed->SetVideoInfo(chosen);
  }
  gst::ObjectPtr<GstPad> convertInput(gst_element_get_static_pad(mConvert.get(), "sink"));
  if (!convertInput || gst_pad_link(inPad, convertInput.get()) != GST_PAD_LINK_OK) {
    Fail(MF_E_TOPO_CANNOT_CONNECT);
    return;
  }
  std::lock_guard lock(mMutex);
  mConnected = true;
}

HRESULT PlaybackBranch::Result() {
  std::lock_guard lock(mMutex);
  return mResult;
}

bool PlaybackBranch::IsConnected() {
  std::lock_guard lock(mMutex);
  return mConnected;
}

std::vector<PlaybackBranch::Transform> PlaybackBranch::Transforms() {
  std::vector<Transform> transforms;
  if (mDecoder && GST_IS_BIN(mDecoder.get())) {
    GstIterator* children = gst_bin_iterate_recurse(GST_BIN(mDecoder.get()));
    GValue child = G_VALUE_INIT;
    std::vector<Transform> found;
    while (gst_iterator_next(children, &child) == GST_ITERATOR_OK) {
      GstElement* element = GST_ELEMENT(g_value_get_object(&child));
      if (HasKlass(element, "Decoder")) {
        found.push_back(Describe(element, true));
      } else if (HasKlass(element, "Converter") && Converts(element)) {
        found.push_back(Describe(element, false));
      }
      g_value_reset(&child);
    }
    g_value_unset(&child);
    gst_iterator_free(children);
    // The bin lists its newest children first: the source side comes last.
    transforms.insert(transforms.end(), std::make_move_iterator(found.rbegin()), std::make_move_iterator(found.rend()));
  }
  for (GstElement* element : {mConvert.get(), mResample.get()}) {
    if (Converts(element)) transforms.push_back(Describe(element, false));
  }
  return transforms;
}

}  // namespace platform::mf
