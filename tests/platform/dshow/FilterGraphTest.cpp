// The filter graph manager over the scripted filters: state walks, scheduling against the clock,
// automatic connection, rendering, completion, seeking and rate, and streaming under state changes.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/Variant.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "platform/dshow/SystemClockImpl.h"
#include "platform/ks/IKsControl.h"
#include "platform/sync/Waits.h"
#include "platform/sync/SyncCodes.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/ScriptedSourceFilter.h"
#include "tests/support/ScriptedTransformFilter.h"

namespace vek::test {
namespace {

using namespace std::chrono_literals;
using platform::com::ComPtr;
using platform::ks::MEDIASUBTYPE_NV12;
using platform::ks::MEDIASUBTYPE_YUY2;
using platform::ks::MEDIASUBTYPE_YV12;

constexpr long kInfinite = -1;

ComPtr<IPin> PinOf(IBaseFilter* inFilter, PIN_DIRECTION inDirection, int inIndex = 0) {
  ComPtr<IEnumPins> pins;
  inFilter->EnumPins(pins.ReleaseAndGetAddressOf());
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    PIN_DIRECTION direction;
    pin->QueryDirection(&direction);
    if (direction == inDirection && inIndex-- == 0) return pin;
  }
  return nullptr;
}

std::vector<std::u16string> FilterNames(IGraphBuilder* inGraph) {
  std::vector<std::u16string> names;
  ComPtr<IEnumFilters> filters;
  inGraph->EnumFilters(filters.ReleaseAndGetAddressOf());
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    if (info.pGraph != nullptr) info.pGraph->Release();
    names.emplace_back(info.achName);
  }
  return names;
}

ScriptedSourceScript Script(ScriptedFormat inFormat, double inFps, int64_t inFrames, int inWidth = 64,
                            int inHeight = 48) {
  ScriptedSourceScript script;
  script.mFormats = {ScriptedVideoFormat{inFormat, inWidth, inHeight, inFps, false}};
  script.mFrameCount = inFrames;
  return script;
}

class FilterGraphTest : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterFilterGraph();
    ASSERT_EQ(platform::com::CoCreateInstanceAs(CLSID_FilterGraph, mGraph.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(mGraph.As(mControl), S_OK);
    ASSERT_EQ(mGraph.As(mSeeking), S_OK);
    ASSERT_EQ(mGraph.As(mEvents), S_OK);
  }
  void TearDown() override {
    if (mControl) mControl->Stop();
  }

  // A source of the script and a renderer of the subtypes, added to the graph.
  ScriptedSourceFilter* AddSource(const ScriptedSourceScript& inScript, const char16_t* inName = u"Source") {
    auto* source = new ScriptedSourceFilter(inScript);
    mHeld.emplace_back(static_cast<IBaseFilter*>(source));
    EXPECT_TRUE(SUCCEEDED(mGraph->AddFilter(source, inName)));
    return source;
  }
  RecordingRenderer* AddRenderer(std::vector<GUID> inSubtypes, const char16_t* inName = u"Renderer") {
    auto* renderer = new RecordingRenderer(std::move(inSubtypes));
    mHeld.emplace_back(static_cast<IBaseFilter*>(renderer));
    EXPECT_TRUE(SUCCEEDED(mGraph->AddFilter(renderer, inName)));
    return renderer;
  }
  ComPtr<IBaseFilter> FilterByName(const char16_t* inName) {
    ComPtr<IBaseFilter> filter;
    mGraph->FindFilterByName(inName, filter.ReleaseAndGetAddressOf());
    return filter;
  }
  HRESULT ConnectDirect(IBaseFilter* inFrom, IBaseFilter* inTo) {
    return mGraph->ConnectDirect(PinOf(inFrom, PINDIR_OUTPUT).Get(), PinOf(inTo, PINDIR_INPUT).Get(), nullptr);
  }
  // Waits (bounded) for the next event of the code; false when none came.
  bool WaitForEvent(long inCode, std::chrono::milliseconds inTimeout, LONG_PTR* outParam1 = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + inTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      long code = 0;
      LONG_PTR first = 0;
      LONG_PTR second = 0;
      if (mEvents->GetEvent(&code, &first, &second, 50) == S_OK) {
        mEvents->FreeEventParams(code, first, second);
        if (code == inCode) {
          if (outParam1 != nullptr) *outParam1 = first;
          return true;
        }
      }
    }
    return false;
  }

  ComPtr<IGraphBuilder> mGraph;
  ComPtr<IMediaControl> mControl;
  ComPtr<IMediaSeeking> mSeeking;
  ComPtr<IMediaEventEx> mEvents;
  std::vector<ComPtr<IBaseFilter>> mHeld;
};

TEST_F(FilterGraphTest, PausedGraphIsIntermediateUntilTheFirstSampleThenWalksRunPauseStop) {
  ScriptedSourceFilter* source = AddSource(Script(ScriptedFormat::YUY2, 30.0, -1));
  RecordingRenderer* renderer = AddRenderer({MEDIASUBTYPE_YUY2});
  ASSERT_EQ(ConnectDirect(source, renderer), S_OK);
  source->Stream()->SetHold(true);

  OAFilterState state = -1;
  EXPECT_EQ(mControl->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_EQ(mControl->Pause(), S_FALSE);
  EXPECT_EQ(mControl->GetState(50, &state), VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(state, State_Paused);

  // The first sample completes the pause and is shown once, without being rendered as a frame.
  source->Stream()->SetHold(false);
  EXPECT_EQ(mControl->GetState(5000, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(renderer->FirstSamplesShown(), 1);
  EXPECT_TRUE(renderer->Records().empty());

  EXPECT_TRUE(SUCCEEDED(mControl->Run()));
  EXPECT_EQ(mControl->GetState(5000, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  ASSERT_TRUE(renderer->WaitForRecords(3, 5s));
  EXPECT_EQ(renderer->Records()[0].mFrameIndex, 0);
  EXPECT_EQ(renderer->Records()[2].mFrameIndex, 2);

  EXPECT_TRUE(SUCCEEDED(mControl->Pause()));
  EXPECT_EQ(mControl->GetState(5000, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(mControl->Stop(), S_OK);
  EXPECT_EQ(mControl->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  FILTER_STATE filterState;
  EXPECT_EQ(renderer->GetState(0, &filterState), S_OK);
  EXPECT_EQ(filterState, State_Stopped);
  EXPECT_EQ(source->GetState(0, &filterState), S_OK);
  EXPECT_EQ(filterState, State_Stopped);
}

// A pause from run completes with the sample the renderer then holds, also one that arrived
// while the graph ran and still waited for its time. After a seek in pause the renderer held
// nothing, so only that sample can complete the pause.
TEST_F(FilterGraphTest, APauseFromRunCompletesWithTheSampleWaitingForItsTime) {
  ScriptedSourceFilter* source = AddSource(Script(ScriptedFormat::YUY2, 2.0, -1));
  RecordingRenderer* renderer = AddRenderer({MEDIASUBTYPE_YUY2});
  ASSERT_EQ(ConnectDirect(source, renderer), S_OK);
  OAFilterState state = -1;
  mControl->Pause();
  ASSERT_EQ(mControl->GetState(5000, &state), S_OK);
  source->Stream()->SetHold(true);
  LONGLONG target = 0;
  ASSERT_EQ(mSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(mControl->GetState(50, &state), VFW_S_STATE_INTERMEDIATE);

  ASSERT_TRUE(SUCCEEDED(mControl->Run()));
  source->Stream()->SetHold(false);
  // At 2 fps each frame after the first waits half a second for its time.
  ASSERT_TRUE(renderer->WaitForRecords(1, 5s));
  EXPECT_TRUE(SUCCEEDED(mControl->Pause()));
  EXPECT_EQ(mControl->GetState(5000, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(renderer->FirstSamplesShown(), 2);
}

TEST_F(FilterGraphTest, WaitForCompletionEndsWhenTheGraphIsOrBecomesStopped) {
  long code = -1;
  EXPECT_EQ(mEvents->WaitForCompletion(kInfinite, &code), VFW_E_WRONG_STATE);

  ScriptedSourceFilter* source = AddSource(Script(ScriptedFormat::YUY2, 30.0, -1));
  RecordingRenderer* renderer = AddRenderer({MEDIASUBTYPE_YUY2});
  ASSERT_EQ(ConnectDirect(source, renderer), S_OK);
  ASSERT_TRUE(SUCCEEDED(mControl->Run()));
  EXPECT_EQ(mEvents->WaitForCompletion(20, &code), E_ABORT);

  // The graph stops while the wait is made or just before: either way the wait ends with the state.
  std::atomic<bool> waiting{false};
  std::thread stopper([&] {
    while (!waiting) std::this_thread::yield();
    mControl->Stop();
  });
  waiting = true;
  EXPECT_EQ(mEvents->WaitForCompletion(kInfinite, &code), VFW_E_WRONG_STATE);
  stopper.join();
}

TEST_F(FilterGraphTest, SamplesAreRenderedAtTheirPresentationTime) {
  // 10 frames per second: frame k is due 100 ms x k after the first.
  ScriptedSourceFilter* source = AddSource(Script(ScriptedFormat::YUY2, 10.0, 6));
  RecordingRenderer* renderer = AddRenderer({MEDIASUBTYPE_YUY2});
  ASSERT_EQ(ConnectDirect(source, renderer), S_OK);
  ASSERT_TRUE(SUCCEEDED(mControl->Run()));
  long code = 0;
  ASSERT_EQ(mEvents->WaitForCompletion(10000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);

  const auto records = renderer->Records();
  ASSERT_EQ(records.size(), 6u);
  for (size_t k = 0; k < records.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(records[k].mFrameIndex, static_cast<int>(k));
    EXPECT_EQ(records[k].mStart, static_cast<REFERENCE_TIME>(k) * 1000000);
    // Never before its time on the graph's clock (how late depends on the machine's load).
    EXPECT_GE(records[k].mStreamTime, records[k].mStart);
    if (k > 0) EXPECT_GE(records[k].mRenderedAt, records[k - 1].mRenderedAt);
  }
}

TEST_F(FilterGraphTest, WithoutAClockSamplesAreRenderedOnArrival) {
  ScriptedSourceFilter* source = AddSource(Script(ScriptedFormat::NV12, 0.2, 4));
  RecordingRenderer* renderer = AddRenderer({MEDIASUBTYPE_NV12});
  ASSERT_EQ(ConnectDirect(source, renderer), S_OK);
  ComPtr<IMediaFilter> graphFilter;
  ASSERT_EQ(mGraph.As(graphFilter), S_OK);
  ASSERT_EQ(graphFilter->SetSyncSource(nullptr), S_OK);
  ASSERT_TRUE(SUCCEEDED(mControl->Run()));
  long code = 0;
  // One frame every 5 s would take 15 s on a clock; without one the stream ends on arrival.
  ASSERT_EQ(mEvents->WaitForCompletion(10000, &code), S_OK);
  const auto records = renderer->Records();
  ASSERT_EQ(records.size(), 4u);
  for (const auto& record : records) EXPECT_EQ(record.mStreamTime, -1);
}

TEST_F(FilterGraphTest, CompletionComesOnceAfterTheLastRenderer) {
  ScriptedSourceFilter* shortSource = AddSource(Script(ScriptedFormat::YUY2, 100.0, 3), u"Short");
  ScriptedSourceFilter* longSource = AddSource(Script(ScriptedFormat::YUY2, 100.0, 12), u"Long");
  RecordingRenderer* shortRenderer = AddRenderer({MEDIASUBTYPE_YUY2}, u"Short renderer");
  RecordingRenderer* longRenderer = AddRenderer({MEDIASUBTYPE_YUY2}, u"Long renderer");
  ASSERT_EQ(ConnectDirect(shortSource, shortRenderer), S_OK);
  ASSERT_EQ(ConnectDirect(longSource, longRenderer), S_OK);
  ASSERT_TRUE(SUCCEEDED(mControl->Run()));

  OAEVENT handle = 0;
  ASSERT_EQ(mEvents->GetEventHandle(&handle), S_OK);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10s));
  EXPECT_TRUE(shortRenderer->IsEndOfStream());
  EXPECT_TRUE(longRenderer->IsEndOfStream());
  EXPECT_EQ(shortRenderer->Records().size(), 3u);
  EXPECT_EQ(longRenderer->Records().size(), 12u);
  // Only one completion: both renderers have ended, so every notice is queued by now.
  for (;;) {
    long code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    if (mEvents->GetEvent(&code, &first, &second, 0) != S_OK) break;
    mEvents->FreeEventParams(code, first, second);
    EXPECT_NE(code, EC_COMPLETE);
  }
  // The handle is clear once the queue is empty.
  const auto* event = platform::ks::FromHANDLE(reinterpret_cast<HANDLE>(handle));
  EXPECT_EQ(platform::sync::WaitForOne(*event, 0), platform::sync::kWaitTimeout);
}

TEST_F(FilterGraphTest, EventHandleIsSetWhileEventsWait) {
  OAEVENT handle = 0;
  ASSERT_EQ(mEvents->GetEventHandle(&handle), S_OK);
  const auto* event = platform::ks::FromHANDLE(reinterpret_cast<HANDLE>(handle));
  ComPtr<IMediaEventSink> sink;
  ASSERT_EQ(mGraph.As(sink), S_OK);
  EXPECT_EQ(platform::sync::WaitForOne(*event, 0), platform::sync::kWaitTimeout);
  sink->Notify(EC_LENGTH_CHANGED, 0, 0);
  sink->Notify(0x4321, 7, 8);
  EXPECT_EQ(platform::sync::WaitForOne(*event, 0), platform::sync::kWaitObject0);
  long code = 0;
  LONG_PTR first = 0;
  LONG_PTR second = 0;
  ASSERT_EQ(mEvents->GetEvent(&code, &first, &second, 0), S_OK);
  EXPECT_EQ(code, EC_LENGTH_CHANGED);
  ASSERT_EQ(mEvents->GetEvent(&code, &first, &second, 0), S_OK);
  EXPECT_EQ(code, 0x4321);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, 8);
  EXPECT_EQ(mEvents->GetEvent(&code, &first, &second, 0), E_ABORT);
  EXPECT_EQ(platform::sync::WaitForOne(*event, 0), platform::sync::kWaitTimeout);
}

// The site of automatic connection: refuses classes by CLSID and records what it was shown.
class RefusingCallback : public platform::com::ComObject<IAMGraphBuilderCallback> {
public:
  explicit RefusingCallback(std::vector<CLSID> inRefused) : mRefused(std::move(inRefused)) {}
  HRESULT SelectedFilter(IMoniker* inMoniker) override {
    ComPtr<platform::com::IPropertyBag> bag;
    if (FAILED(inMoniker->BindToStorage(nullptr, nullptr, platform::com::IID_IPropertyBag, bag.ReleaseAndGetVoidAddress())))
      return E_FAIL;
    platform::com::VARIANT value;
    platform::com::VariantInit(&value);
    bag->Read(u"CLSID", &value, nullptr);
    CLSID clsid{};
    platform::com::ParseGuid(std::u16string_view(value.bstrVal), clsid);
    platform::com::VariantClear(&value);
    mSelected.push_back(clsid);
    return std::find(mRefused.begin(), mRefused.end(), clsid) != mRefused.end() ? E_FAIL : S_OK;
  }
  HRESULT CreatedFilter(IBaseFilter*) override {
    ++mCreated;
    return S_OK;
  }
  std::vector<CLSID> mRefused;
  std::vector<CLSID> mSelected;
  int mCreated = 0;
};

class AutomaticConnectionTest : public FilterGraphTest {
protected:
  static constexpr CLSID kSecondTransform = MakeGuid("5C3E6A10-7B1D-4E7A-9C55-1F0A4D2B8E04");

  void SetUp() override {
    FilterGraphTest::SetUp();
    ScriptedTransformFilter::Register();
    platform::com::RegisterClass(kSecondTransform, [](REFIID inIid, void** outObject) {
      auto* filter = new ScriptedTransformFilter;
      filter->NonDelegatingAddRef();
      const HRESULT hr = filter->NonDelegatingQueryInterface(inIid, outObject);
      filter->NonDelegatingRelease();
      return hr;
    });
  }
  void TearDown() override {
    FilterGraphTest::TearDown();
    platform::com::UnregisterClass(kSecondTransform);
  }
  FilterRegistration SecondTransform() {
    FilterRegistration registration = ScriptedTransformFilter::Registration(MERIT_UNLIKELY);
    registration.mClsid = kSecondTransform;
    registration.mName = u"Second Transform";
    return registration;
  }
};

TEST_F(AutomaticConnectionTest, ConnectInsertsARegisteredTransform) {
  ScopedFilterRegistration transform(ScriptedTransformFilter::Registration());
  ScriptedSourceFilter* source = AddSource(Script(ScriptedFormat::NV12, 100.0, 5));
  RecordingRenderer* renderer = AddRenderer({MEDIASUBTYPE_YUY2, MEDIASUBTYPE_YV12});
  ASSERT_EQ(ConnectDirect(source, renderer), VFW_E_NO_ACCEPTABLE_TYPES);

  ASSERT_EQ(mGraph->Connect(PinOf(source, PINDIR_OUTPUT).Get(), PinOf(renderer, PINDIR_INPUT).Get()), S_OK);
  const auto names = FilterNames(mGraph.Get());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], u"Scripted Transform");  // newest first
  // The transform offers YUY2 first; the frames keep their numbers through it.
  EXPECT_EQ(renderer->ConnectedFormat().mFormat, ScriptedFormat::YUY2);
  ASSERT_TRUE(SUCCEEDED(mControl->Run()));
  long code = 0;
  ASSERT_EQ(mEvents->WaitForCompletion(10000, &code), S_OK);
  const auto records = renderer->Records();
  ASSERT_EQ(records.size(), 5u);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(records[k].mFrameIndex, k);
}

TEST_F(AutomaticConnectionTest, TheSiteCanRefuseACandidateClass) {
  ScopedFilterRegistration first(ScriptedTransformFilter::Registration(MERIT_NORMAL));
  ScopedFilterRegistration second(SecondTransform());
  ScriptedSourceFilter* source = AddSource(Script(ScriptedFormat::NV12, 100.0, 5));
  RecordingRenderer* renderer = AddRenderer({MEDIASUBTYPE_YV12});

  auto callback = ComPtr<RefusingCallback>::Adopt(new RefusingCallback({ScriptedTransformFilter::kClsid}));
  ComPtr<IObjectWithSite> site;
  ASSERT_EQ(mGraph.As(site), S_OK);
  ASSERT_EQ(site->SetSite(callback->Unknown()), S_OK);
  ASSERT_EQ(mGraph->Connect(PinOf(source, PINDIR_OUTPUT).Get(), PinOf(renderer, PINDIR_INPUT).Get()), S_OK);
  // Shown the higher merit first, refused it, and took the second.
  ASSERT_EQ(callback->mSelected.size(), 2u);
  EXPECT_EQ(callback->mSelected[0], ScriptedTransformFilter::kClsid);
  EXPECT_EQ(callback->mSelected[1], kSecondTransform);
  EXPECT_EQ(callback->mCreated, 1);
  EXPECT_EQ(FilterNames(mGraph.Get())[0], u"Second Transform");

  // Refusing every candidate leaves the graph as it was.
  mGraph->RemoveFilter(FilterByName(u"Second Transform").Get());
  callback->mRefused.push_back(kSecondTransform);
  EXPECT_EQ(mGraph->Connect(PinOf(source, PINDIR_OUTPUT).Get(), PinOf(renderer, PINDIR_INPUT).Get()),
            VFW_E_CANNOT_CONNECT);
  EXPECT_EQ(FilterNames(mGraph.Get()).size(), 2u);
  site->SetSite(nullptr);
}

TEST_F(AutomaticConnectionTest, RenderUsesFiltersInTheGraphFirstThenRegisteredOnes) {
  RecordingRenderer::Register({MEDIASUBTYPE_YV12});
  ScopedFilterRegistration registeredRenderer(RecordingRenderer::Registration({MEDIASUBTYPE_YV12}));
  ScopedFilterRegistration transform(ScriptedTransformFilter::Registration());

  // A renderer already in the graph that takes the type is used as it is.
  ScriptedSourceFilter* first = AddSource(Script(ScriptedFormat::NV12, 30.0, 1), u"First");
  AddRenderer({MEDIASUBTYPE_NV12}, u"Present");
  EXPECT_EQ(mGraph->Render(PinOf(first, PINDIR_OUTPUT).Get()), S_OK);
  EXPECT_EQ(FilterNames(mGraph.Get()).size(), 2u);

  // Otherwise the registered renderer, through the transform.
  ScriptedSourceFilter* second = AddSource(Script(ScriptedFormat::NV12, 30.0, 1), u"Second");
  EXPECT_EQ(mGraph->Render(PinOf(second, PINDIR_OUTPUT).Get()), S_OK);
  const auto names = FilterNames(mGraph.Get());
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[0], u"Recording Renderer");
  EXPECT_EQ(names[1], u"Scripted Transform");
  EXPECT_EQ(mGraph->Render(PinOf(second, PINDIR_OUTPUT).Get()), VFW_E_ALREADY_CONNECTED);
  platform::com::UnregisterClass(RecordingRenderer::kClsid);
}

TEST_F(AutomaticConnectionTest, RenderFileOpensTheRegisteredFileSource) {
  RecordingRenderer::Register({MEDIASUBTYPE_YUY2});
  ScopedFilterRegistration registeredRenderer(RecordingRenderer::Registration({MEDIASUBTYPE_YUY2}));
  ScriptedSourceFilter::Register(false);
  ScopedFilterRegistration fileSource(ScriptedSourceFilter::FileSourceRegistration());
  vek::testing::ScopedTempFolder folder;
  const std::filesystem::path file = std::filesystem::path(folder.Path()) / "clip.script";
  std::ofstream(file) << "scripted";
  const std::u16string path = file.u16string();
  ScriptedSourceFilter::SetScript(path, Script(ScriptedFormat::YUY2, 100.0, 4));

  EXPECT_EQ(mGraph->RenderFile((path + u".missing").c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  const std::filesystem::path other = std::filesystem::path(folder.Path()) / "clip.unknown";
  std::ofstream(other) << "x";
  EXPECT_EQ(mGraph->RenderFile(other.u16string().c_str(), nullptr), VFW_E_UNKNOWN_FILE_TYPE);
  EXPECT_TRUE(FilterNames(mGraph.Get()).empty());

  ASSERT_EQ(mGraph->RenderFile(path.c_str(), nullptr), S_OK);
  const auto names = FilterNames(mGraph.Get());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], path);  // the source is named after its file
  ASSERT_TRUE(SUCCEEDED(mControl->Run()));
  long code = 0;
  EXPECT_EQ(mEvents->WaitForCompletion(10000, &code), S_OK);
  mControl->Stop();
  ScriptedSourceFilter::ClearScripts();
  platform::com::UnregisterClass(RecordingRenderer::kClsid);
  platform::com::UnregisterClass(ScriptedSourceFilter::kClsid);
}

class SeekingTest : public AutomaticConnectionTest {
protected:
  // source (100 frames at 25 fps) -> transform -> renderer.
  void Build() {
    mSource = AddSource(Script(ScriptedFormat::NV12, 25.0, 100));
    auto* transform = new ScriptedTransformFilter;
    mHeld.emplace_back(static_cast<IBaseFilter*>(transform));
    ASSERT_EQ(mGraph->AddFilter(transform, u"Transform"), S_OK);
    mRenderer = AddRenderer({MEDIASUBTYPE_YUY2});
    ASSERT_EQ(ConnectDirect(mSource, transform), S_OK);
    ASSERT_EQ(ConnectDirect(transform, mRenderer), S_OK);
  }
  ScriptedSourceFilter* mSource = nullptr;
  RecordingRenderer* mRenderer = nullptr;
};

TEST_F(SeekingTest, TimeFormatsPositionsAndDurationReachTheSource) {
  Build();
  LONGLONG duration = 0;
  EXPECT_EQ(mSeeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 100 * 400000);
  ASSERT_EQ(mSeeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(mSeeking->IsUsingTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  EXPECT_EQ(mSeeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 100);
  LONGLONG target = 40;
  ASSERT_EQ(mSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_EQ(mSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);

  const auto calls = mSource->Stream()->RecordedCalls();
  ASSERT_EQ(calls.mPositions.size(), 1u);
  EXPECT_EQ(calls.mPositions[0], 40);
  EXPECT_EQ(calls.mPositionFormats[0], TIME_FORMAT_FRAME);
  ASSERT_EQ(calls.mTimeFormats.size(), 2u);
  EXPECT_EQ(calls.mTimeFormats[0], TIME_FORMAT_FRAME);

  ASSERT_TRUE(SUCCEEDED(mControl->Run()));
  ASSERT_TRUE(mRenderer->WaitForRecords(2, 5s));
  const auto records = mRenderer->Records();
  EXPECT_EQ(records[0].mFrameIndex, 40);
  EXPECT_EQ(records[0].mStart, 0);  // a new segment starts at 0
  LONGLONG current = 0;
  EXPECT_EQ(mSeeking->GetCurrentPosition(&current), S_OK);
  EXPECT_GE(current, 40 * 400000);
}

TEST_F(SeekingTest, SeekAndRateWhileRunningRestartTheStream) {
  Build();
  ASSERT_TRUE(SUCCEEDED(mControl->Run()));
  ASSERT_TRUE(mRenderer->WaitForRecords(2, 5s));

  LONGLONG target = 80 * 400000;
  ASSERT_EQ(mSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  ASSERT_EQ(mSeeking->SetRate(2.0), S_OK);
  double rate = 0;
  EXPECT_EQ(mSeeking->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 2.0);
  const auto calls = mSource->Stream()->RecordedCalls();
  ASSERT_EQ(calls.mRates.size(), 1u);
  EXPECT_EQ(calls.mRates[0], 2.0);
  EXPECT_EQ(calls.mPositions.back(), 80 * 400000);

  long code = 0;
  ASSERT_EQ(mEvents->WaitForCompletion(10000, &code), S_OK);
  const auto records = mRenderer->Records();
  // After the seek the frames go on from 80 to the end, stamped at twice the speed.
  ASSERT_GE(records.size(), 4u);
  EXPECT_EQ(records.back().mFrameIndex, 99);
  const auto& last = records.back();
  const auto& before = records[records.size() - 2];
  EXPECT_EQ(before.mFrameIndex + 1, last.mFrameIndex);
  EXPECT_EQ(last.mStart - before.mStart, 200000);
  EXPECT_EQ(mSeeking->SetRate(0.0), E_INVALIDARG);
}

TEST_F(SeekingTest, StateChangesAndSeeksWhileStreaming) {
  Build();
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      LONGLONG position = 0;
      mSeeking->GetCurrentPosition(&position);
      long code = 0;
      LONG_PTR first = 0;
      LONG_PTR second = 0;
      if (mEvents->GetEvent(&code, &first, &second, 1) == S_OK) mEvents->FreeEventParams(code, first, second);
    }
  });
  for (int round = 0; round < 8; ++round) {
    EXPECT_TRUE(SUCCEEDED(mControl->Run()));
    std::this_thread::sleep_for(5ms);
    LONGLONG target = (round * 7 % 90) * 400000;
    EXPECT_EQ(mSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_TRUE(SUCCEEDED(mControl->Pause()));
    OAFilterState state;
    mControl->GetState(100, &state);
    EXPECT_EQ(mControl->Stop(), S_OK);
  }
  done = true;
  reader.join();
  EXPECT_EQ(mSource->Stream()->RecordedCalls().mPositions.size(), 8u);
}

TEST_F(FilterGraphTest, FiltersJoinAndLeaveTheGraphUnderUniqueNames) {
  ScriptedSourceFilter* source = AddSource(Script(ScriptedFormat::YUY2, 30.0, 1), u"Same");
  auto* other = new ScriptedSourceFilter(Script(ScriptedFormat::YUY2, 30.0, 1));
  mHeld.emplace_back(static_cast<IBaseFilter*>(other));
  EXPECT_EQ(mGraph->AddFilter(other, u"Same"), VFW_S_DUPLICATE_NAME);
  const auto names = FilterNames(mGraph.Get());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0], names[1]);
  ComPtr<IBaseFilter> found;
  EXPECT_EQ(mGraph->FindFilterByName(u"Same", found.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(source));
  EXPECT_EQ(mGraph->FindFilterByName(u"same", found.ReleaseAndGetAddressOf()), VFW_E_NOT_FOUND);

  RecordingRenderer* renderer = AddRenderer({MEDIASUBTYPE_YUY2});
  ASSERT_EQ(ConnectDirect(source, renderer), S_OK);
  EXPECT_EQ(mGraph->RemoveFilter(renderer), S_OK);
  ComPtr<IPin> peer;
  EXPECT_EQ(PinOf(source, PINDIR_OUTPUT)->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);
  FILTER_INFO info{};
  renderer->QueryFilterInfo(&info);
  EXPECT_EQ(info.pGraph, nullptr);
  EXPECT_EQ(mGraph->RemoveFilter(renderer), VFW_E_NOT_FOUND);
}

}  // namespace
}  // namespace vek::test
