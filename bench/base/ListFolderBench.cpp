// Listing a folder of 10000 files, sorted, through ListFolder (Windows wildcards, Path values with
// their separator test) against std::filesystem with a plain sort on the same folder in the same
// run. The service lists capture and resource folders this way; the goal is under 50 ms a listing.
#include "bench/support/BenchRatio.h"

#include "vek/FileUtilities.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 10000;

// The folder, made once and removed when the program ends.
const std::string& Folder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/vkbXXXXXX";
    std::string path = ::mkdtemp(pattern) ? pattern : "";
    for (int i = 0; i < kFiles && !path.empty(); ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "/Frame%05d.%s", (i * 7919) % kFiles, i % 3 ? "png" : "JPG");
      if (FILE* file = std::fopen((path + name).c_str(), "w")) std::fclose(file);
    }
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return path;
  }();
  return folder;
}

void BM_ListFolder_Sorted(benchmark::State& state) {
  const vek::MBString folder(Folder());
  for (auto _ : state) {
    std::vector<vek::Path> paths;
    const int count = vek::ListFolder(folder, vek::MBString("*.*"), paths, vek::kListFiles | vek::kListSorted);
    if (count != kFiles) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(paths.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}
BENCHMARK(BM_ListFolder_Sorted)->Unit(benchmark::kMillisecond);

void BM_ListFolderByExtension_Png(benchmark::State& state) {
  const vek::MBString folder(Folder());
  for (auto _ : state) {
    std::vector<vek::Path> paths;
    benchmark::DoNotOptimize(
        vek::ListFolderByExtension(folder, vek::MBString("png"), paths, vek::kListFiles | vek::kListSorted));
  }
}
BENCHMARK(BM_ListFolderByExtension_Png)->Unit(benchmark::kMillisecond);

void BM_StdFilesystem_Sorted(benchmark::State& state) {
  const std::string folder = Folder();
  for (auto _ : state) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.is_regular_file()) paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    if (paths.size() != kFiles) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(paths.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}
BENCHMARK(BM_StdFilesystem_Sorted)->Unit(benchmark::kMillisecond);

const bool kRatios = (vek::bench::AddRatio("BM_ListFolder_Sorted", "BM_StdFilesystem_Sorted"),
                      vek::bench::AddNote("goal: BM_ListFolder_Sorted under 50 ms for 10000 files"), true);

}  // namespace

VEK_BENCH_MAIN()
