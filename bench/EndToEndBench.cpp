// The main job end to end at 1280x720 BGR24, 30 frames a second: the whole system runs on a
// machine root of its own (driver host, supervisor, camera service reading a live test-pattern
// camera of 1280x720 YUY2 at 30 frames a second, a moving ball, so every frame is a new picture
// the service must process) and this program is the client application, with one camera opening
// and one pin per client. Reported: frames received per second (goal 30 +/- 0.5), the mean
// latency from publication to the client's buffer (goal under 5 ms), and the CPU use of the
// service and of the host while streaming; then the same with a blurred background, where the
// service runs the per-frame engine and the blur composite on every frame (goal: the service under
// 50 % of one core); then one client more, so that what the host spends for each client shows.
//
// Latency: a frame is published to the virtual camera when the service sends the driver its
// stream-source record; the driver copies it into the client's buffer as the record arrives and
// stamps it then with the monotonic clock, which this program reads too. Publication to the
// client's buffer is measured from that stamp to the moment the buffer is back here. Reported
// beside it: from the service's pacing request (picture n is asked for at t0 + n / rate on the
// service's clock) to the client's buffer. t0 is not visible outside the service, so it is taken
// as the earliest copy stamp less n / rate over the run (the figure leaves out the smallest
// request-to-copy delay of the run). It includes the service's wait for a frame newer than the one
// it sent last (1 ms, then up to 4 more). Both are the first client's.
//
// The host's CPU per frame and client (its CPU time over the frames all clients received) is set
// against one copy of that frame (memcpy of the 1280x720 BGR24 image, warm, in CPU time of this
// thread): what the host must do per frame and client is that copy. Printed beside it, as
// information only, the same memcpy from and to memory that is not in the caches, which is closer
// to what the host's copy meets (the service wrote the frame on another core). CPU times come from
// the scheduler's nanosecond counts of every thread of the process (clock ticks where the kernel
// keeps none). The service's figure includes the painting of the test camera's pictures, which
// runs on a thread of the service; it is printed on its own beside it.
//
// Last, many clients: eight openings of a 1920x1080 camera at 30 frames a second, two in each of
// the four formats the virtual camera offers (BGRA, BGR24, YUY2, I420), so the service converts
// each processed frame into three other formats and the host copies eight frames per picture.
// Reported per client: frames received per second and frames dropped (goal 30 fps and no drop),
// and the CPU use of the service and the host, and the moments pictures were skipped with how many
// clients skipped one then. Run it pinned to two cores (taskset) for the figure the goal speaks of;
// everything the benchmark starts inherits the pinning.
//
// Beside every CPU figure, the person network's runs a second, from the line the service logs as
// each processing run ends: the network runs as often as the processor lets it, so a share read
// without them says little. With blur, the service's goal is not judged when the network did not run.
//
// VEK_E2E_SECONDS sets the streaming time (default 5; the many-client goal is stated for 60).

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchRatio.h"
#include "platform/devices/DeviceRecords.h"
#include "platform/ks/KsCamera.h"
#include "platform/ks/KsCameraList.h"
#include "tests/support/RunningSystem.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/TestData.h"
#include "vek/MBString.h"
#include "vek/Registry.h"
#include "vek/WorkerPool.h"
#include "tools/vistaro-view/FrameImages.h"

using namespace platform::ks;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kRate = 30.0;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 3;

// The camera and the clients of one run.
struct Setup {
  int width = kWidth;
  int height = kHeight;
  std::vector<std::string> formats;  // one client per entry, by format name
};

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds (user + system) a process has used so far, in clock ticks; negative when it cannot
// be read.
double TickCpuSeconds(pid_t inPid) {
  std::ifstream in("/proc/" + std::to_string(inPid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double user = -1, system = -1;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) user = std::atof(field.c_str());
    if (index == 15) system = std::atof(field.c_str());
  }
  if (user < 0 || system < 0) return -1;
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The same from the scheduler's nanosecond counts of the process's threads (a tick is 10 ms, as
// long as a third of a frame's budget). Threads that end between two readings take their time
// with them; the host's threads all live while a stream runs. With inNamePrefix, only the threads
// whose name starts with it (0 when there are none; no tick fallback).
double CpuSeconds(pid_t inPid, const std::string& inNamePrefix = std::string()) {
  const std::string tasks = "/proc/" + std::to_string(inPid) + "/task";
  DIR* folder = ::opendir(tasks.c_str());
  if (folder == nullptr) return -1;
  double total = 0;
  bool any = false;
  while (dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    if (!inNamePrefix.empty()) {
      std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
      std::string name;
      if (!std::getline(comm, name) || name.compare(0, inNamePrefix.size(), inNamePrefix) != 0) continue;
    }
    std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
    unsigned long long running = 0;
    if (in >> running) {
      total += static_cast<double>(running) * 1e-9;
      any = true;
    }
  }
  ::closedir(folder);
  if (!inNamePrefix.empty()) return total;
  return any ? total : TickCpuSeconds(inPid);
}

// The test camera is painted inside the service by GStreamer's test source, on its streaming
// thread: work a real camera does in its own hardware, not in the service.
const std::string kTestCameraThread = "videotestsrc";

struct Received {
  double receivedAt = 0;  // seconds, monotonic
  double copiedAt = 0;    // the driver's stamp, seconds, monotonic
  long long picture = 0;
};

struct Figures {
  bool ran = false;
  std::string failure;
  double framesPerSecond = 0;  // the first client's
  double meanRequestToClientMs = 0;
  double meanLatencyMs = 0;  // publication (the driver's copy stamp) to the client's buffer
  long long drops = 0;
  std::vector<double> clientFramesPerSecond;  // every client's
  std::vector<long long> clientDrops;
  std::vector<double> gapTimes;  // seconds into the measured span of every client's skipped pictures
  double serviceCpuPercent = -1;
  double cameraCpuPercent = -1;  // of which the test camera's painting thread
  double hostCpuPercent = -1;
  double hostCpuPerClientFrameMs = -1;
  size_t frames = 0;  // the first client's
  size_t allFrames = 0;  // every client's, within the measured span
  bool network = false;  // the person network's model registered (else the classical fallback)
  // The person network's answered runs and the processing time they came in, from the lines the
  // service logs as each processing run ends; -1 when it logged none.
  long long networkRuns = -1;
  double networkSeconds = 0;

  double NetworkRunsPerSecond() const { return networkSeconds > 0 ? double(networkRuns) / networkSeconds : 0.0; }
  // Beside every CPU figure: how often the network ran, since its cost follows the CPU it gets.
  std::string NetworkText() const {
    if (networkRuns < 0) return "person network runs: not reported by the service";
    char text[160];
    std::snprintf(text, sizeof text, "person network runs %.1f a second (%lld in %.1f s of processing)",
                  NetworkRunsPerSecond(), networkRuns, networkSeconds);
    return text;
  }
};

// Sums the service's lines "the person network answered N times in S s of processing".
void ReadNetworkRuns(const std::string& inLog, Figures& ioFigures) {
  static const std::string kLine = "Vistaro process: the person network answered ";
  for (size_t at = inLog.find(kLine); at != std::string::npos; at = inLog.find(kLine, at + 1)) {
    unsigned long long runs = 0;
    double seconds = 0;
    if (std::sscanf(inLog.c_str() + at + kLine.size(), "%llu times in %lf s", &runs, &seconds) != 2) continue;
    ioFigures.networkRuns = std::max(ioFigures.networkRuns, 0LL) + static_cast<long long>(runs);
    ioFigures.networkSeconds += seconds;
  }
}

// One client: a camera opening with one pin at 30 fps, streaming.
struct Client {
  std::unique_ptr<KsCamera> camera;
  std::unique_ptr<KsCameraPin> pin;
  std::vector<Received> frames;  // those that came within the measured span
  long long firstDrops = -1, lastDrops = 0;
  std::string failure;
};

std::string StartClient(const std::string& inEndpoint, const std::string& inFormat, int inWidth, int inHeight,
                        Client& outClient) {
  outClient.camera = KsCamera::Open(inEndpoint);
  ULONG factory = 0;
  std::vector<KS_DATARANGE_VIDEO> ranges;
  if (!outClient.camera || outClient.camera->FindCapturePin(factory) != STATUS_SUCCESS ||
      outClient.camera->VideoRanges(factory, ranges) != STATUS_SUCCESS) {
    return "the camera cannot be opened";
  }
  const KS_DATARANGE_VIDEO* range = nullptr;
  for (const KS_DATARANGE_VIDEO& candidate : ranges) {
    const BITMAPINFOHEADER& header = candidate.VideoInfoHeader.bmiHeader;
    if (lumora::view::PixelFormatNameOf(candidate.DataRange.SubFormat) == inFormat && header.biWidth == inWidth &&
        std::abs(header.biHeight) == inHeight) {
      range = &candidate;
      break;
    }
  }
  if (range == nullptr) {
    std::string offered;
    for (const KS_DATARANGE_VIDEO& candidate : ranges)
      offered += " " + lumora::view::PixelFormatNameOf(candidate.DataRange.SubFormat) + ":" +
                 std::to_string(candidate.VideoInfoHeader.bmiHeader.biWidth) + "x" +
                 std::to_string(candidate.VideoInfoHeader.bmiHeader.biHeight);
    std::fprintf(stderr, "offered:%s\n", offered.c_str());
  }
  if (range == nullptr)
    return "no " + std::to_string(inWidth) + "x" + std::to_string(inHeight) + " " + inFormat + " format offered";
  const KS_DATAFORMAT_VIDEOINFOHEADER format = MakeVideoFormat(*range, kRate);
  if (outClient.camera->CreatePin(factory, format.DataFormat, true, 0, outClient.pin) != STATUS_SUCCESS ||
      outClient.pin->SetState(KSSTATE_RUN) != STATUS_SUCCESS || outClient.pin->QueueAll() != STATUS_SUCCESS) {
    return "the stream cannot be started";
  }
  return std::string();
}

// Receives until inEnd, keeping the frames that come from inMeasureFrom on.
void Stream(Client& ioClient, double inMeasureFrom, double inEnd) {
  while (MonotonicSeconds() < inEnd) {
    KsFrame frame;
    if (!ioClient.pin->WaitFrame(frame, 5000)) {
      ioClient.failure = "no frame within 5 s";
      return;
    }
    const double now = MonotonicSeconds();
    if (frame.bytesUsed > 0 && frame.timeValid && frame.hasFrameInfo && now >= inMeasureFrom && now < inEnd) {
      if (ioClient.frames.empty()) ioClient.firstDrops = frame.dropCount;
      ioClient.frames.push_back({now, static_cast<double>(frame.presentationTime) * 1e-7, frame.pictureNumber});
      ioClient.lastDrops = frame.dropCount;
    }
    ioClient.pin->Queue(frame.slot);
  }
}

void SleepUntil(double inWhen) {
  const double left = inWhen - MonotonicSeconds();
  if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

// With inBlur the background is blurred: the service runs the per-frame engine on every frame.
Figures Measure(double inSeconds, bool inBlur, const Setup& inSetup) {
  Figures figures;
  vek::testing::ScopedMachineRoot root;
  vek::testing::RunningSystem system(root.Path());
  platform::devices::DeviceRecord cameraRecord = platform::devices::MakeTestPatternRecord(
      "bench-camera", "Bench Camera", "ball", {{"YUY2", inSetup.width, inSetup.height, int(kRate), 1}});
  // The person network's model as an installation that converted it has it registered (the
  // installer itself registers only the library): without it the service runs the classical
  // fallback, which the report says.
  const auto model = vek::testing::FindTestData(vek::testing::data::kPersonModel);
  figures.network = model.has_value();
  auto registerModel = [&] {
    for (int view : {1, 2})
      if (!vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\Files\\BGRDat.au"),
                                    vek::MBString(model->string()), view))
        return false;
    return true;
  };
  // The formats other than BGR24 are offered to the applications the machine's defaults name: this
  // program, by its executable name.
  auto allowFormats = [&] {
    const std::string key = std::string("Software\\Vek\\LumoraVistaro\\AppDefaults\\") + program_invocation_short_name;
    for (int view : {1, 2})
      for (const char* value : {"AllowBGR", "AllowBGRA", "AllowYUY2", "AllowI420"})
        if (!vek::RegistryWriteValue(1, vek::MBString(key), vek::MBString(value), vek::Variant(true), false, view))
          return false;
    return true;
  };
  const bool otherFormats =
      std::any_of(inSetup.formats.begin(), inSetup.formats.end(), [](const std::string& f) { return f != "bgr24"; });
  if (!system.TakeConsole() || (model && !registerModel()) || (otherFormats && !allowFormats()) ||
      platform::devices::WriteDeviceRecord(cameraRecord) != 0 ||
      system.Setup({"camera", "capture://Bench Camera"}) != 0 ||
      (inBlur && system.Setup({"settings", "BlurBackground=1"}) != 0) ||
      (inSetup.width != kWidth &&
       system.Setup({"settings", "Width=" + std::to_string(inSetup.width), "Height=" + std::to_string(inSetup.height)}) !=
           0) ||
      !system.Start()) {
    figures.failure = "the system did not start";
    return figures;
  }
  std::vector<KsCameraInfo> cameras = ListVideoInputCameras();
  if (cameras.empty()) {
    figures.failure = "the camera cannot be opened";
    return figures;
  }
  std::vector<Client> clients(inSetup.formats.size());
  for (size_t i = 0; i < clients.size(); ++i) {
    figures.failure = StartClient(cameras[0].endpoint, inSetup.formats[i], inSetup.width, inSetup.height, clients[i]);
    if (!figures.failure.empty()) return figures;
  }

  // The first second settles (the service follows the new clients and opens its camera).
  const double measureFrom = MonotonicSeconds() + 1.0;
  const double end = measureFrom + inSeconds;
  std::vector<std::thread> threads;
  for (Client& client : clients) {
    threads.emplace_back([&client, measureFrom, end] { Stream(client, measureFrom, end); });
  }
  SleepUntil(measureFrom);
  const double serviceCpu = CpuSeconds(system.ServicePid());
  const double cameraCpu = CpuSeconds(system.ServicePid(), kTestCameraThread);
  const double hostCpu = CpuSeconds(system.HostPid());
  const double cpuFrom = MonotonicSeconds();
  SleepUntil(end);
  const double serviceCpuEnd = CpuSeconds(system.ServicePid());
  const double cameraCpuEnd = CpuSeconds(system.ServicePid(), kTestCameraThread);
  const double hostCpuEnd = CpuSeconds(system.HostPid());
  const double cpuSpan = MonotonicSeconds() - cpuFrom;
  for (std::thread& thread : threads) thread.join();
  for (Client& client : clients) {
    if (!client.failure.empty() && figures.failure.empty()) figures.failure = client.failure;
    figures.allFrames += client.frames.size();
    const std::vector<Received>& own = client.frames;
    const double ownSpan = own.size() < 2 ? 0.0 : own.back().receivedAt - own.front().receivedAt;
    figures.clientFramesPerSecond.push_back(ownSpan > 0 ? static_cast<double>(own.size() - 1) / ownSpan : 0.0);
    figures.clientDrops.push_back(own.empty() ? 0 : client.lastDrops - client.firstDrops);
    for (size_t k = 1; k < own.size(); ++k)
      if (own[k].picture - own[k - 1].picture > 1) figures.gapTimes.push_back(own[k].receivedAt - measureFrom);
    client.pin.reset();
    client.camera.reset();
  }
  if (!figures.failure.empty()) std::fprintf(stderr, "the supervisor's log:\n%s\n", system.SupervisorLog().c_str());
  system.Stop();
  ReadNetworkRuns(system.SupervisorLog(), figures);
  const std::vector<Received>& frames = clients[0].frames;
  if (!figures.failure.empty() || frames.size() < 2) {
    if (figures.failure.empty()) figures.failure = "fewer than two frames";
    return figures;
  }

  const double span = frames.back().receivedAt - frames.front().receivedAt;
  figures.frames = frames.size();
  figures.framesPerSecond = static_cast<double>(frames.size() - 1) / span;
  figures.drops = clients[0].lastDrops - clients[0].firstDrops;
  const double period = 1.0 / kRate;
  double origin = frames.front().copiedAt - static_cast<double>(frames.front().picture) * period;
  for (const Received& frame : frames) origin = std::min(origin, frame.copiedAt - static_cast<double>(frame.picture) * period);
  double requestToClient = 0, latency = 0;
  for (const Received& frame : frames) {
    requestToClient += frame.receivedAt - (origin + static_cast<double>(frame.picture) * period);
    latency += frame.receivedAt - frame.copiedAt;
  }
  figures.meanRequestToClientMs = requestToClient / static_cast<double>(frames.size()) * 1000;
  figures.meanLatencyMs = latency / static_cast<double>(frames.size()) * 1000;
  if (serviceCpu >= 0 && serviceCpuEnd >= 0) figures.serviceCpuPercent = (serviceCpuEnd - serviceCpu) / cpuSpan * 100;
  if (cameraCpu >= 0 && cameraCpuEnd >= 0) figures.cameraCpuPercent = (cameraCpuEnd - cameraCpu) / cpuSpan * 100;
  if (hostCpu >= 0 && hostCpuEnd >= 0) {
    figures.hostCpuPercent = (hostCpuEnd - hostCpu) / cpuSpan * 100;
    figures.hostCpuPerClientFrameMs = (hostCpuEnd - hostCpu) / static_cast<double>(figures.allFrames) * 1000;
  }
  figures.ran = true;
  return figures;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU milliseconds of one memcpy of a 1280x720 BGR24 frame (the least of a few rounds, so a
// preempted round does not count). Warm: the same two frames over and over. Cold: each copy
// between two frames of a set much larger than the caches, every frame read or written only
// once per round.
double FrameCopyMs(bool inCold) {
  const size_t pairs = inCold ? 32 : 1;  // 177 MB cold
  std::vector<uint8_t> frames(2 * pairs * kFrameBytes, 0x5a);
  constexpr int kCopies = 32;
  double best = -1;
  for (int round = 0; round < 5; ++round) {
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < kCopies; ++i) {
      uint8_t* source = frames.data() + (2 * (size_t(i) % pairs) + 1) * kFrameBytes;
      uint8_t* target = frames.data() + 2 * (size_t(i) % pairs) * kFrameBytes;
      source[size_t(i)] = static_cast<uint8_t>(i);
      std::memcpy(target, source, kFrameBytes);
      benchmark::DoNotOptimize(target);
    }
    const double ms = (ThreadCpuSeconds() - start) / kCopies * 1000;
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

double StreamingSeconds() {
  const char* seconds = std::getenv("VEK_E2E_SECONDS");
  return seconds != nullptr && std::atof(seconds) > 0 ? std::atof(seconds) : 5.0;
}

void Report(benchmark::State& ioState, bool inBlur, int inClients) {
  const double duration = StreamingSeconds();
  Figures figures;
  const Setup setup{kWidth, kHeight, std::vector<std::string>(size_t(inClients), "bgr24")};
  for (auto _ : ioState) figures = Measure(duration, inBlur, setup);
  std::string what = "end to end 1280x720 at 30 fps";
  if (inBlur)
    what += figures.network ? " with a blurred background (person network)"
                            : " with a blurred background (classical fallback: no person model in the test data)";
  const std::string clients = inClients == 1 ? "one client" : std::to_string(inClients) + " clients";
  if (!figures.ran) {
    ioState.SkipWithError(figures.failure.c_str());
    vek::bench::AddNote(what + ", " + clients + ": not measured (" + figures.failure + ")");
    return;
  }
  ioState.counters["frames_per_s"] = figures.framesPerSecond;
  ioState.counters["latency_ms"] = figures.meanLatencyMs;
  ioState.counters["request_to_client_ms"] = figures.meanRequestToClientMs;
  ioState.counters["service_cpu_pct"] = figures.serviceCpuPercent;
  ioState.counters["host_cpu_pct"] = figures.hostCpuPercent;
  ioState.counters["camera_cpu_pct"] = figures.cameraCpuPercent;
  const double copyMs = FrameCopyMs(false);
  const double coldCopyMs = FrameCopyMs(true);
  const double perCopy =
      copyMs > 0 && figures.hostCpuPerClientFrameMs >= 0 ? figures.hostCpuPerClientFrameMs / copyMs : -1;
  ioState.counters["host_cpu_per_frame_copies"] = perCopy;
  ioState.counters["network_runs_per_s"] = figures.NetworkRunsPerSecond();
  // Without the network's runs the service's share is that of the rest of the preset: no verdict.
  const bool networkMissing = inBlur && figures.network && figures.networkRuns <= 0;
  const std::string serviceGoal =
      !inBlur ? std::string()
      : networkMissing
          ? std::string(" (goal: the service under 50 % with blur: NOT JUDGED, the person network did not run)")
          : std::string(" (goal: the service under 50 % with blur: ") +
                (figures.serviceCpuPercent >= 0 && figures.serviceCpuPercent < 50.0 ? "met" : "not met") + ")";
  char camera[200] = "";
  if (figures.cameraCpuPercent >= 0 && figures.serviceCpuPercent >= 0)
    std::snprintf(camera, sizeof camera,
                  "\n  of the service's, the test camera's painting (its GStreamer streaming thread) %.1f %%, "
                  "the rest %.1f %%",
                  figures.cameraCpuPercent, figures.serviceCpuPercent - figures.cameraCpuPercent);
  char text[1600];
  std::snprintf(text, sizeof text,
                "%s, BGR24, %s, %.1f s, %zu frames to the first client (%zu to all), %lld dropped:\n"
                "  frames received per second %.2f (goal 30 +/- 0.5: %s)\n"
                "  mean latency from publication to the client's buffer %.2f ms (goal under 5 ms: %s)\n"
                "  mean time from the service's pacing request to the client's buffer %.2f ms\n"
                "  CPU use: service %.1f %%, host %.1f %% of one core%s; %s%s\n"
                "  host CPU per frame and client %.3f ms = %.2f x one memcpy of the frame (%.3f ms) (goal within "
                "3x: %s); a memcpy from and to uncached memory takes %.3f ms (%.2f x)",
                what.c_str(), clients.c_str(), duration, figures.frames, figures.allFrames, figures.drops,
                figures.framesPerSecond, std::fabs(figures.framesPerSecond - 30.0) <= 0.5 ? "met" : "not met",
                figures.meanLatencyMs, figures.meanLatencyMs < 5.0 ? "met" : "not met",
                figures.meanRequestToClientMs, figures.serviceCpuPercent, figures.hostCpuPercent,
                serviceGoal.c_str(), figures.NetworkText().c_str(), camera, figures.hostCpuPerClientFrameMs, perCopy, copyMs,
                perCopy >= 0 && perCopy <= 3.0 ? "met" : "not met", coldCopyMs,
                copyMs > 0 ? coldCopyMs / copyMs : -1.0);
  vek::bench::AddNote(text);
}
void BM_EndToEnd720p30OneClient(benchmark::State& ioState) { Report(ioState, false, 1); }
BENCHMARK(BM_EndToEnd720p30OneClient)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EndToEnd720p30OneClientBlur(benchmark::State& ioState) { Report(ioState, true, 1); }
BENCHMARK(BM_EndToEnd720p30OneClientBlur)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EndToEnd720p30TwoClients(benchmark::State& ioState) { Report(ioState, false, 2); }
BENCHMARK(BM_EndToEnd720p30TwoClients)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight clients at 1080p, two in each format: every client at 30 fps without a drop.
void BM_EndToEnd1080p30EightClientsFourFormats(benchmark::State& ioState) {
  const double duration = StreamingSeconds();
  const Setup setup{1920, 1080, {"bgra", "bgr24", "yuy2", "i420", "bgra", "bgr24", "yuy2", "i420"}};
  Figures figures;
  for (auto _ : ioState) figures = Measure(duration, false, setup);
  const std::string what = "end to end 1920x1080 at 30 fps, eight clients in four formats";
  if (!figures.ran) {
    ioState.SkipWithError(figures.failure.c_str());
    vek::bench::AddNote(what + ": not measured (" + figures.failure + ")");
    return;
  }
  double slowest = 0;
  long long drops = 0;
  std::string perClient;
  for (size_t i = 0; i < figures.clientFramesPerSecond.size(); ++i) {
    const double fps = figures.clientFramesPerSecond[i];
    slowest = i == 0 ? fps : std::min(slowest, fps);
    drops += figures.clientDrops[i];
    char line[120];
    std::snprintf(line, sizeof line, "\n  client %zu (%s): %.2f frames per second, %lld dropped", i + 1,
                  setup.formats[i].c_str(), fps, figures.clientDrops[i]);
    perClient += line;
  }
  const bool met = std::fabs(slowest - 30.0) <= 0.5 && drops == 0;
  ioState.counters["slowest_client_frames_per_s"] = slowest;
  ioState.counters["drops_all_clients"] = double(drops);
  ioState.counters["service_cpu_pct"] = figures.serviceCpuPercent;
  ioState.counters["host_cpu_pct"] = figures.hostCpuPercent;
  ioState.counters["network_runs_per_s"] = figures.NetworkRunsPerSecond();
  char text[800];
  std::snprintf(text, sizeof text,
                "%s, %.1f s on %u processors: slowest client %.2f frames per second, %lld dropped in all "
                "(goal every client 30 +/- 0.5 and no drop: %s)\n"
                "  CPU use: service %.1f %% (of which the test camera's painting %.1f %%), host %.1f %% of one core; %s",
                what.c_str(), duration, vek::GetProcessorCount(), slowest, drops, met ? "met" : "not met",
                figures.serviceCpuPercent, figures.cameraCpuPercent, figures.hostCpuPercent,
                figures.NetworkText().c_str());
  // Skips of many clients at one moment point to a stall all streams share, one client's alone to
  // its own stream: gaps within 0.1 s of each other are one moment.
  std::vector<double> gaps = figures.gapTimes;
  std::sort(gaps.begin(), gaps.end());
  std::string moments;
  size_t shown = 0;
  for (size_t i = 0; i < gaps.size(); ++shown) {
    size_t j = i + 1;
    while (j < gaps.size() && gaps[j] - gaps[j - 1] < 0.1) ++j;
    char moment[64];
    std::snprintf(moment, sizeof moment, "%s%.2f s (%zu)", moments.empty() ? "" : ", ", gaps[i], j - i);
    if (shown < 20) moments += moment;
    i = j;
  }
  if (shown > 20) moments += ", ... (" + std::to_string(shown) + " moments in all)";
  if (!moments.empty()) perClient += "\n  pictures skipped at (seconds into the run, skips): " + moments;
  vek::bench::AddNote(text + perClient);
}
BENCHMARK(BM_EndToEnd1080p30EightClientsFourFormats)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VEK_BENCH_MAIN()
