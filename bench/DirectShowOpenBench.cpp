// Opening a camera: from a new DirectShow source to its built graph (options read, device found by
// search, capture format set, renderer joined, layout detected), against the same graph built by
// hand with direct calls: device enumeration, binding, the format, a renderer and one connection.
// Teardown is outside the timed part on both sides.
#include <benchmark/benchmark.h>

#include "bench/support/BenchRatio.h"
#include "platform/com/ClassTable.h"
#include "platform/devices/DeviceRecords.h"
#include "platform/dshow/FilterGraphImpl.h"
#include "platform/dshow/MediaType.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScriptedSourceFilter.h"
#include "unit_webcam_service/win/DirectShowGraphHelpers.h"
#include "unit_webcam_service/win/DirectShowSource.h"

#include <memory>

namespace {

using namespace platform::com;
using namespace platform::dshow;
using lumora::DirectShowSource;
using vek::MBString;
using vek::test::ScriptedFormat;
using vek::test::ScriptedSourceFilter;
using vek::test::ScriptedSourceScript;
using vek::test::ScriptedVideoFormat;

const char kRecords[] =
    "[{\"initial-renderers\" = 1, \"config\" = ["
    " {\"operation\" = \"adddevice\", \"device\" = {\"category\" = \"VideoCaptureSource\", \"search\" = \"Bench\","
    "   \"alias\" = \"camera\"}},"
    " {\"operation\" = \"connectpins\", \"direct\" = T, \"from\" = {\"filter\" = \"camera\"},"
    "   \"to\" = {\"filter\" = \"DSS Video Renderer 1\"}}]}]";

// The machine root with two scripted cameras, made once for the program.
struct Machine {
  Machine() {
    RegisterFilterGraph();
    RegisterSystemDeviceEnum();
    ScriptedSourceFilter::Register(false);
    ScriptedSourceScript script;
    script.mFormats = {ScriptedVideoFormat{ScriptedFormat::YUY2, 1280, 720, 30.0, false},
                       ScriptedVideoFormat{ScriptedFormat::YUY2, 640, 480, 30.0, false}};
    int n = 0;
    for (const char* name : {"Other Camera", "Bench Camera"}) {
      const std::string id = "cam" + std::to_string(n++);
      ScriptedSourceFilter::SetScript(MBString(id).GetWide(), script);
      platform::devices::DeviceRecord record;
      record.mId = id;
      record.mCategories = {platform::ks::KSCATEGORY_CAPTURE, platform::ks::KSCATEGORY_VIDEO};
      record.mFriendlyName = name;
      record.mDevicePath = id + "-path";
      record.mClsid = ScriptedSourceFilter::kClsid;
      record.mEndpoint = id;
      platform::devices::WriteDeviceRecord(record);
    }
    records.FromText(kRecords, nullptr);
  }
  vek::testing::ScopedMachineRoot root;
  vek::Variant records;
};

Machine& TheMachine() {
  static Machine machine;
  return machine;
}

void BM_Ours_OpenScriptedCamera(benchmark::State& ioState) {
  Machine& machine = TheMachine();
  const lumora::SourceURI locator(vek::Path(MBString("capture://Bench?width=640&height=480")), machine.records);
  for (auto _ : ioState) {
    auto source = std::make_unique<DirectShowSource<CBaseVideoRenderer>>(locator, false);
    source->ReadLocatorOptions();
    source->ConstructGraph();
    ioState.PauseTiming();
    if (!source->GetStatus().IsOK() || source->GetRenderers().size() != 1) ioState.SkipWithError("no graph");
    source->Shutdown();
    source.reset();
    ioState.ResumeTiming();
  }
}
BENCHMARK(BM_Ours_OpenScriptedCamera)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ByHand_OpenScriptedCamera(benchmark::State& ioState) {
  TheMachine();
  for (auto _ : ioState) {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstanceAs(CLSID_FilterGraph, graph.ReleaseAndGetAddressOf());
    ComPtr<ICreateDevEnum> devices;
    CoCreateInstanceAs(CLSID_SystemDeviceEnum, devices.ReleaseAndGetAddressOf());
    ComPtr<IEnumMoniker> list;
    devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.ReleaseAndGetAddressOf(), 0);
    ComPtr<IBaseFilter> camera;
    IMoniker* moniker = nullptr;
    ULONG fetched = 0;
    while (!camera && list && list->Next(1, &moniker, &fetched) == S_OK) {
      ComPtr<IMoniker> held = ComPtr<IMoniker>::Adopt(moniker);
      ComPtr<IPropertyBag> bag;
      held->BindToStorage(nullptr, nullptr, IPropertyBag::kIid, reinterpret_cast<void**>(bag.ReleaseAndGetAddressOf()));
      MBString name;
      if (bag && lumora::ReadPropertyBagString(bag.Get(), MBString("FriendlyName"), name) &&
          name == MBString("Bench Camera"))
        held->BindToObject(nullptr, nullptr, IBaseFilter::kIid, reinterpret_cast<void**>(camera.ReleaseAndGetAddressOf()));
    }
    HRESULT hr = S_OK;
    auto* renderer = new lumora::DSSVideoRenderer<CBaseVideoRenderer>(nullptr, true, &hr);
    ComPtr<IBaseFilter> rendererHold(static_cast<IBaseFilter*>(renderer));
    graph->AddFilter(camera.Get(), u"Bench Camera");
    graph->AddFilter(rendererHold.Get(), u"DSS Video Renderer 1");
    ComPtr<IPin> output;
    lumora::GetOutputPin(camera.Get(), 0, output.ReleaseAndGetAddressOf());
    ComPtr<IAMStreamConfig> config;
    output.As(config);
    AM_MEDIA_TYPE* type = nullptr;
    platform::ks::VIDEO_STREAM_CONFIG_CAPS caps{};
    config->GetStreamCaps(1, &type, reinterpret_cast<BYTE*>(&caps));
    config->SetFormat(type);
    DeleteMediaType(type);
    const bool joined = graph->ConnectDirect(output.Get(), renderer->GetPin(0), nullptr) == S_OK;
    ioState.PauseTiming();
    if (!joined) ioState.SkipWithError("cannot connect");
    graph->RemoveFilter(rendererHold.Get());
    graph->RemoveFilter(camera.Get());
    ioState.ResumeTiming();
  }
}
BENCHMARK(BM_ByHand_OpenScriptedCamera)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  vek::bench::AddRatio("BM_Ours_OpenScriptedCamera/real_time", "BM_ByHand_OpenScriptedCamera/real_time", 1.5,
                       "ours also reads the locator's options from the registry and starts the graph's event "
                       "thread, waiting until it runs; by hand reads nothing and starts no thread");
  return vek::bench::RunWithRatios(argc, argv);
}
