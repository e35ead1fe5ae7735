#include "platform/dshow/filters/GstCaptureDevice.h"

#include "platform/media/MovieFrameLimit.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <tuple>

namespace platform::dshow {

namespace {

using gst::CapsPtr;
using gst::ElementPtr;
using gst::VideoFormat;

constexpr int kStartMilliseconds = 5000;

CaptureCapability::Rate RateOf(int inNumerator, int inDenominator) {
  return {gst::IntervalOfRate(inNumerator, inDenominator), inNumerator, inDenominator};
}

bool ReadSize(const GstStructure* inStructure, const char* inField, int& outMin, int& outMax, int& outStep) {
  const GValue* value = gst_structure_get_value(inStructure, inField);
  if (value == nullptr) return false;
  if (G_VALUE_HOLDS_INT(value)) {
    outMin = outMax = g_value_get_int(value);
    outStep = 1;
  } else if (GST_VALUE_HOLDS_INT_RANGE(value)) {
    outMin = gst_value_get_int_range_min(value);
    outMax = gst_value_get_int_range_max(value);
    outStep = std::max(1, gst_value_get_int_range_step(value));
  } else {
    return false;
  }
  outMin = std::max(outMin, 1);
  outMax = std::min(outMax, 16384);
  return outMin <= outMax;
}

void AddRate(const GValue* inValue, std::vector<CaptureCapability::Rate>& ioRates) {
  if (!GST_VALUE_HOLDS_FRACTION(inValue)) return;
  const int n = gst_value_get_fraction_numerator(inValue);
  const int d = gst_value_get_fraction_denominator(inValue);
  if (n > 0 && d > 0) ioRates.push_back(RateOf(n, d));
}

// The rates of a structure: discrete, or a range (fastest and slowest); false when it has none.
bool ReadRates(const GstStructure* inStructure, std::vector<CaptureCapability::Rate>& outRates, bool& outRange) {
  const GValue* value = gst_structure_get_value(inStructure, "framerate");
  outRange = false;
  if (value == nullptr) return false;
  if (GST_VALUE_HOLDS_FRACTION(value)) {
    AddRate(value, outRates);
  } else if (GST_VALUE_HOLDS_LIST(value)) {
    for (guint i = 0; i < gst_value_list_get_size(value); ++i) AddRate(gst_value_list_get_value(value, i), outRates);
  } else if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
    const GValue* low = gst_value_get_fraction_range_min(value);
    const GValue* high = gst_value_get_fraction_range_max(value);
    std::vector<CaptureCapability::Rate> ends;
    AddRate(high, ends);
    if (ends.empty()) return false;
    AddRate(low, ends);
    // A range that reaches down to 0 fps is cut at 1 fps.
    if (ends.size() == 1 || ends[1].mInterval > 10000000) ends.resize(1), ends.push_back(RateOf(1, 1));
    if (ends[0].mInterval > ends[1].mInterval) return false;
    outRates = ends;
    outRange = true;
    return true;
  }
  return !outRates.empty();
}

// Capabilities from caps: structures of one format and size range are merged, their rates joined.
std::vector<CaptureCapability> CapabilitiesOfCaps(const GstCaps* inCaps) {
  std::vector<CaptureCapability> result;
  for (guint i = 0; i < gst_caps_get_size(inCaps); ++i) {
    const GstStructure* structure = gst_caps_get_structure(inCaps, i);
    CaptureCapability capability;
    const char* name = gst_structure_get_name(structure);
    if (g_strcmp0(name, "image/jpeg") == 0) {
      capability.mFormat.mSubtype = ks::MEDIASUBTYPE_MJPG;
    } else if (g_strcmp0(name, "video/x-raw") == 0) {
      const char* format = gst_structure_get_string(structure, "format");
      const gst::VideoFormatEntry* entry = format != nullptr ? gst::FindVideoFormatByName(format) : nullptr;
      if (entry == nullptr) continue;
      capability.mFormat.mSubtype = entry->mSubtype;
    } else {
      continue;
    }
    if (!ReadSize(structure, "width", capability.mMinWidth, capability.mMaxWidth, capability.mStepX) ||
        !ReadSize(structure, "height", capability.mMinHeight, capability.mMaxHeight, capability.mStepY) ||
        !ReadRates(structure, capability.mRates, capability.mRateRange))
      continue;
    auto same = std::find_if(result.begin(), result.end(), [&](const CaptureCapability& inOther) {
      return inOther.mFormat.mSubtype == capability.mFormat.mSubtype && inOther.mMinWidth == capability.mMinWidth &&
             inOther.mMaxWidth == capability.mMaxWidth && inOther.mMinHeight == capability.mMinHeight &&
             inOther.mMaxHeight == capability.mMaxHeight && !inOther.mRateRange && !capability.mRateRange;
    });
    if (same != result.end()) {
      for (const auto& rate : capability.mRates)
        if (std::none_of(same->mRates.begin(), same->mRates.end(),
                         [&](const auto& inRate) { return inRate.mInterval == rate.mInterval; }))
          same->mRates.push_back(rate);
      capability = *same;
      result.erase(same);
    }
    if (!capability.mRateRange)
      std::sort(capability.mRates.begin(), capability.mRates.end(),
                [](const auto& inA, const auto& inB) { return inA.mInterval < inB.mInterval; });
    capability.mFormat.mWidth = capability.mMaxWidth;
    capability.mFormat.mHeight = capability.mMaxHeight;
    capability.mFormat.mAvgTimePerFrame = capability.mRates.front().mInterval;
    result.push_back(capability);
  }
  return result;
}

void ConfigureSink(GstElement* inSink, const GstCaps* inCaps) {
  // Live: the newest frames count, old ones are dropped rather than queued.
  g_object_set(inSink, "caps", inCaps, "sync", FALSE, "max-buffers", 2, "drop", TRUE, "emit-signals", FALSE, nullptr);
}

}  // namespace

bool CaptureCapability::TakesSize(int inWidth, int inHeight) const {
  return inWidth >= mMinWidth && inWidth <= mMaxWidth && inHeight >= mMinHeight && inHeight <= mMaxHeight &&
         (inWidth - mMinWidth) % mStepX == 0 && (inHeight - mMinHeight) % mStepY == 0;
}

CaptureCapability::Rate CaptureCapability::NearestRate(REFERENCE_TIME inRequested) const {
  if (mRates.empty()) return {};
  if (inRequested <= 0) return mRates.front();
  if (mRateRange) {
    if (inRequested <= mRates[0].mInterval) return mRates[0];
    if (inRequested >= mRates[1].mInterval) return mRates[1];
    Rate rate{inRequested, 0, 1};
    gst::RateOfInterval(inRequested, rate.mNumerator, rate.mDenominator);
    return rate;
  }
  return *std::min_element(mRates.begin(), mRates.end(), [&](const Rate& inA, const Rate& inB) {
    return std::llabs(inA.mInterval - inRequested) < std::llabs(inB.mInterval - inRequested);
  });
}

HRESULT GstCaptureDevice::OpenTestPattern(const std::string& inPattern,
                                          const std::vector<devices::DeviceFormat>& inFormats,
                                          std::unique_ptr<GstCaptureDevice>& outDevice) {
  if (!devices::IsValidPatternName(inPattern) || inFormats.empty()) return E_INVALIDARG;
  if (!gst::EnsureInitialised()) return VFW_E_RUNTIME_ERROR;
  ElementPtr source = gst::MakeElement("videotestsrc");
  if (!source) return REGDB_E_CLASSNOTREG;
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(source.get()), "pattern");
  if (spec == nullptr || !G_IS_PARAM_SPEC_ENUM(spec)) return E_FAIL;
  const GEnumValue* pattern = g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(spec)->enum_class, inPattern.c_str());
  if (pattern == nullptr) return E_INVALIDARG;
  std::unique_ptr<GstCaptureDevice> device(new GstCaptureDevice);
  device->mPattern = pattern->value;
  for (const devices::DeviceFormat& format : inFormats) {
    const gst::VideoFormatEntry* entry = gst::FindVideoFormatByRecordName(format.mFormat);
    if (entry == nullptr || format.mWidth <= 0 || format.mHeight <= 0 || format.mRateNumerator <= 0 ||
        format.mRateDenominator <= 0)
      return E_INVALIDARG;
    CaptureCapability capability;
    capability.mFormat.mSubtype = entry->mSubtype;
    capability.mFormat.mWidth = capability.mMinWidth = capability.mMaxWidth = format.mWidth;
    capability.mFormat.mHeight = capability.mMinHeight = capability.mMaxHeight = format.mHeight;
    capability.mRates = {RateOf(format.mRateNumerator, format.mRateDenominator)};
    capability.mFormat.mAvgTimePerFrame = capability.mRates[0].mInterval;
    device->mCapabilities.push_back(capability);
  }
  outDevice = std::move(device);
  return S_OK;
}

HRESULT GstCaptureDevice::OpenV4l2(const std::string& inNode, std::unique_ptr<GstCaptureDevice>& outDevice) {
  struct stat st {};
  if (inNode.empty() || inNode[0] != '/' || stat(inNode.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (!gst::EnsureInitialised()) return VFW_E_RUNTIME_ERROR;
  ElementPtr source = gst::MakeElement("v4l2src");
  if (!source) return REGDB_E_CLASSNOTREG;
  g_object_set(source.get(), "device", inNode.c_str(), nullptr);
  // Ready opens the node; its caps then list what the driver enumerates.
  if (gst_element_set_state(source.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(source.get(), GST_STATE_NULL);
    return E_ACCESSDENIED;
  }
  gst::ObjectPtr<GstPad> pad(gst_element_get_static_pad(source.get(), "src"));
  CapsPtr caps(pad ? gst_pad_query_caps(pad.get(), nullptr) : nullptr);
  gst_element_set_state(source.get(), GST_STATE_NULL);
  std::unique_ptr<GstCaptureDevice> device(new GstCaptureDevice);
  device->mNode = inNode;
  if (caps) device->mCapabilities = CapabilitiesOfCaps(caps.get());
  if (device->mCapabilities.empty()) return VFW_E_NO_ACCEPTABLE_TYPES;
  outDevice = std::move(device);
  return S_OK;
}

GstCaptureDevice::~GstCaptureDevice() { Stop(); }

int GstCaptureDevice::FindCapability(const VideoFormat& inFormat) const {
  for (size_t i = 0; i < mCapabilities.size(); ++i)
    if (mCapabilities[i].mFormat.mSubtype == inFormat.mSubtype &&
        mCapabilities[i].TakesSize(inFormat.mWidth, inFormat.mHeight))
      return static_cast<int>(i);
  return -1;
}

HRESULT GstCaptureDevice::Start(const VideoFormat& inFormat, Handlers inHandlers) {
  Stop();
  const int index = FindCapability(inFormat);
  if (index < 0) return VFW_E_INVALIDMEDIATYPE;
  // A device may offer frames larger than anything downstream can afford to decode.
  if (!media::AcceptMovieFrameSize(inFormat.mWidth, inFormat.mHeight, "the capture device's format"))
    return HRESULT_FROM_WIN32(com::ERROR_NOT_SUPPORTED);
  const CaptureCapability::Rate rate = mCapabilities[index].NearestRate(inFormat.mAvgTimePerFrame);
  const bool mjpg = gst::IsMjpg(inFormat.mSubtype);
  const gst::VideoFormatEntry* entry = gst::FindVideoFormat(inFormat.mSubtype);
  if (entry == nullptr || rate.mNumerator <= 0) return VFW_E_INVALIDMEDIATYPE;

  ElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new(nullptr))));
  ElementPtr sink = gst::MakeElement("appsink");
  if (!pipeline || !sink) return REGDB_E_CLASSNOTREG;
  CapsPtr outCaps(mjpg ? gst_caps_new_empty_simple("image/jpeg")
                       : gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, entry->mGstName, nullptr));
  gst_caps_set_simple(outCaps.get(), "width", G_TYPE_INT, inFormat.mWidth, "height", G_TYPE_INT, inFormat.mHeight,
                      "framerate", GST_TYPE_FRACTION, rate.mNumerator, rate.mDenominator, nullptr);
  ConfigureSink(sink.get(), outCaps.get());
  bool linked = false;
  if (mPattern >= 0) {
    ElementPtr source = gst::MakeElement("videotestsrc");
    ElementPtr filter = gst::MakeElement("capsfilter");
    if (!source || !filter) return REGDB_E_CLASSNOTREG;
    g_object_set(source.get(), "is-live", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(source.get()), "pattern", std::to_string(mPattern).c_str());
    if (mjpg) {
      ElementPtr encoder = gst::MakeElement("jpegenc");
      if (!encoder) return REGDB_E_CLASSNOTREG;
      // RGB into the encoder: it makes full-range JPEG of it, as cameras send.
      CapsPtr raw(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "width", G_TYPE_INT,
                                      inFormat.mWidth, "height", G_TYPE_INT, inFormat.mHeight, "framerate",
                                      GST_TYPE_FRACTION, rate.mNumerator, rate.mDenominator, nullptr));
      g_object_set(filter.get(), "caps", raw.get(), nullptr);
      linked = gst::AddAndLink(GST_BIN(pipeline.get()), {source.get(), filter.get(), encoder.get(), sink.get()});
    } else {
      g_object_set(filter.get(), "caps", outCaps.get(), nullptr);
      linked = gst::AddAndLink(GST_BIN(pipeline.get()), {source.get(), filter.get(), sink.get()});
    }
  } else {
    ElementPtr source = gst::MakeElement("v4l2src");
    if (!source) return REGDB_E_CLASSNOTREG;
    g_object_set(source.get(), "device", mNode.c_str(), nullptr);
    linked = gst::AddAndLink(GST_BIN(pipeline.get()), {source.get(), sink.get()});
  }
  if (!linked) return VFW_E_CANNOT_CONNECT;
  mHandlers = std::make_unique<Handlers>(std::move(inHandlers));
  mBus = std::make_unique<gst::GstBusPump>(pipeline.get(), [handlers = mHandlers.get()](const gst::BusEvent& inEvent) {
    if (inEvent.mKind == gst::BusEvent::Kind::Error && handlers->mOnError) handlers->mOnError(inEvent.mResult);
  });
  // Frames are handed over on the thread that made them: a thread of our own pulling from the
  // sink would cost a wake-up per frame on the way to the reader.
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink* inSink, gpointer inHandlers) -> GstFlowReturn {
    gst::SamplePtr sample(gst_app_sink_pull_sample(inSink));
    const auto* handlers = static_cast<const Handlers*>(inHandlers);
    if (sample && handlers->mOnSample) handlers->mOnSample(sample.get());
    return GST_FLOW_OK;
  };
  callbacks.eos = [](GstAppSink*, gpointer inHandlers) {
    const auto* handlers = static_cast<const Handlers*>(inHandlers);
    if (handlers->mOnEnd) handlers->mOnEnd();
  };
  gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, mHandlers.get(), nullptr);
  mPipeline = std::move(pipeline);
  mSink = std::move(sink);
  if (gst_element_set_state(mPipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    Stop();
    return mNode.empty() ? VFW_E_RUNTIME_ERROR : E_ACCESSDENIED;
  }
  // A live source reaches playing without prerolling; wait so that a failure shows here.
  GstState state = GST_STATE_VOID_PENDING;
  if (gst_element_get_state(mPipeline.get(), &state, nullptr, kStartMilliseconds * GST_MSECOND) ==
      GST_STATE_CHANGE_FAILURE) {
    Stop();
    return VFW_E_RUNTIME_ERROR;
  }
  return S_OK;
}

REFERENCE_TIME GstCaptureDevice::Age(GstSample* inSample) {
  return mPipeline ? gst::SampleAge(mPipeline.get(), inSample) : 0;
}

void GstCaptureDevice::Stop() {
  // Null returns after the streaming thread left the sink, and with it the handlers.
  if (mPipeline) gst_element_set_state(mPipeline.get(), GST_STATE_NULL);
  mBus.reset();
  mSink.reset();
  mPipeline.reset();
  mHandlers.reset();
}

}  // namespace platform::dshow
