// Asking for the virtual camera's properties: from the request (the property frame asked to show
// the camera's page, loaded from its plug-in by class id) to the start of the settings program
// that the page runs through its launch entry, seen as the file that program writes. One run, in
// milliseconds; no reference does this job.
#include <benchmark/benchmark.h>

#include "bench/support/BenchRatio.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dialog/PropertyFrame.h"
#include "platform/registry/Registry.h"
#include "platform/registry/WideText.h"
#include "tests/support/ScopedHeadlessUi.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "vek/Registry.h"

#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace platform::com;
using namespace platform::registry;

constexpr CLSID kPageClsid = MakeGuid("1AA6220F-E965-41C1-BE79-5F5E0BD737CA");

class Camera : public ComObject<IUnknown> {};

bool Exists(const std::string& inPath) {
  struct stat st {};
  return stat(inPath.c_str(), &st) == 0;
}

void BM_PropertiesRequestToSettingsStart(benchmark::State& ioState) {
  vek::testing::ScopedMachineRoot root;
  vek::testing::ScopedTempFolder folder;
  vek::testing::ScopedHeadlessUi ui;
  const std::u16string plugin = ToUtf16(PLUGIN_PATH);
  HKEY key = nullptr;
  RegCreateKeyEx(HKEY_CLASSES_ROOT, u"CLSID\\" + GuidToWideString(kPageClsid) + u"\\InprocServer32", {}, 0, KEY_ALL_ACCESS,
                 &key, nullptr);
  RegSetValueEx(key, u"", REG_SZ, plugin.c_str(), static_cast<uint32_t>((plugin.size() + 1) * 2));
  RegCloseKey(key);
  const std::string marker = folder.File("started");
  vek::RegistryWriteString(3, "Software\\Vek\\SmartLaunch\\VistaroSettingsForced\\",
                           ("/bin/sh -c \": > " + marker + "\"").c_str(), 1);
  auto camera = ComPtr<Camera>::Adopt(new Camera);
  IUnknown* objects[1] = {camera.Get()};

  double milliseconds = -1;
  for (auto _ : ioState) {
    std::remove(marker.c_str());
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = platform::dialog::OleCreatePropertyFrame(nullptr, 0, 0, u"Lumora Vistaro", 1, objects, 1,
                                                                &kPageClsid, 0, 0, nullptr);
    bool started = false;
    const auto deadline = start + std::chrono::seconds(10);
    while (SUCCEEDED(hr) && !(started = Exists(marker)) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto end = std::chrono::steady_clock::now();
    ioState.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (started) milliseconds = std::chrono::duration<double, std::milli>(end - start).count();
  }
  char text[200];
  if (milliseconds < 0) {
    ioState.SkipWithError("the settings program did not start");
    vek::bench::AddNote("properties request to settings program start: not measured (the program did not start)");
    return;
  }
  ioState.counters["request_to_start_ms"] = milliseconds;
  std::snprintf(text, sizeof text,
                "properties request to settings program start: %.2f ms, one run (no reference does this job)",
                milliseconds);
  vek::bench::AddNote(text);
}
BENCHMARK(BM_PropertiesRequestToSettingsStart)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

VEK_BENCH_MAIN()
