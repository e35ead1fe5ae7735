#include "platform/dshow/filters/MediaFilters.h"

#include "platform/com/ClassTable.h"
#include "platform/dshow/filters/GstAudioRenderer.h"
#include "platform/dshow/filters/GstFileSourceFilter.h"
#include "platform/dshow/filters/GstMoviePipeline.h"
#include "platform/dshow/filters/V4l2CaptureFilter.h"

namespace platform::dshow {

namespace {

template <typename Filter>
void RegisterCreator(REFCLSID inClsid) {
  com::RegisterClass(inClsid, [](REFIID inIid, void** outObject) {
    HRESULT hr = S_OK;
    CUnknown* filter = Filter::CreateInstance(nullptr, &hr);
    if (filter == nullptr) return E_OUTOFMEMORY;
    filter->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(inIid, outObject);
    filter->NonDelegatingRelease();
    return hr;
  });
}

}  // namespace

FilterRegistration FileSourceRegistration() {
  FilterRegistration registration;
  registration.mClsid = CLSID_GstFileSource;
  registration.mName = u"Movie File Source";
  registration.mIsFileSource = true;
  return registration;
}

FilterRegistration AudioRendererRegistration() {
  FilterRegistration registration;
  registration.mClsid = CLSID_GstAudioRenderer;
  registration.mName = u"Audio Renderer";
  registration.mInputTypes = {{ks::MEDIATYPE_Audio, ks::MEDIASUBTYPE_PCM}};
  registration.mHasOutputs = false;
  return registration;
}

void RegisterMediaFilters() {
  RegisterCreator<V4l2CaptureFilter>(CLSID_V4l2CaptureFilter);
  RegisterCreator<GstFileSourceFilter>(CLSID_GstFileSource);
  RegisterCreator<GstAudioRenderer>(CLSID_GstAudioRenderer);
  RegisterFilter(FileSourceRegistration());
  RegisterFilter(AudioRendererRegistration());
}

void SetMovieFrameLimit(uint32_t inWidth, uint32_t inHeight) { GstMoviePipeline::SetFrameLimit(inWidth, inHeight); }

}  // namespace platform::dshow
