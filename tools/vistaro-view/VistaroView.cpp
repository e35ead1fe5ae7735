// vistaro-view: opens a camera as any video application does, asks for a format, receives frames
// for a number of frames or seconds, saves the first and the last frame, and reports the picture
// numbers, the drop count and the frame rate it received.
//
// With --properties it asks for the camera's properties instead, as a video application does.
//
// Exit codes: 0 done, 1 bad command line, 2 no camera or it cannot be opened (--list: no camera that
// opens), 3 the format is not offered or the pin cannot be made, 4 streaming failed (no frame in
// time, camera gone), 5 an image could not be written, 6 the camera's properties cannot be shown
// (it has none: not supported), 130 interrupted (SIGINT or SIGTERM).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ks/KsCamera.h"
#include "platform/ks/KsCameraList.h"
#include "tools/status-names/StatusNames.h"
#include "tools/vistaro-view/CameraProperties.h"
#include "tools/vistaro-view/CameraSearch.h"
#include "tools/vistaro-view/FrameAccounting.h"
#include "tools/vistaro-view/FrameImages.h"

using namespace platform::ks;
using namespace lumora::view;
using lumora::tools::DescribeStatus;

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitNoCamera = 2;
constexpr int kExitFormat = 3;
constexpr int kExitStreaming = 4;
constexpr int kExitImage = 5;
constexpr int kExitProperties = 6;
constexpr int kExitInterrupted = 130;

// Set by SIGINT or SIGTERM; the frame loop looks at it between short waits.
std::atomic<bool> gInterrupted{false};

void OnInterrupt(int) { gInterrupted = true; }

// A caller that learns from the service that no picture will come says so, and the run ends with
// the next frame that shows it: SIGUSR1 when the camera failed (its status card), SIGUSR2 when the
// frames stay black (a background that could not be loaded).
enum NoPicture { kPictureMayCome, kEndAtCard, kEndAtFrame };
std::atomic<int> gNoPicture{kPictureMayCome};

void OnNoPicture(int inSignal) { gNoPicture = inSignal == SIGUSR1 ? kEndAtCard : kEndAtFrame; }

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  action.sa_handler = OnNoPicture;
  sigaction(SIGUSR1, &action, nullptr);
  sigaction(SIGUSR2, &action, nullptr);
}

struct Options {
  bool help = false;
  bool list = false;
  bool properties = false;
  std::string device;           // part of the friendly name; empty: the first camera
  int width = 0, height = 0;    // 0: any
  std::string format;           // empty: any
  double fps = 0;               // 0: the offered rate
  long frames = -1;             // -1: not given
  double seconds = -1;          // -1: not given
  std::string output = "vistaro-view";
  bool ppm = false;
  uint32_t buffers = 0;         // 0: as the driver's framing asks
  int timeoutMs = 5000;
  int waitPictureMs = 0;        // 0: every frame counts, black or not
  bool quiet = false;
};

void PrintUsage(FILE* inTo) {
  std::fprintf(inTo,
               "usage: vistaro-view [options]\n"
               "  --list             list the cameras and the formats they offer, then end\n"
               "  --properties       ask for the camera's properties (its property pages), then end\n"
               "  --device TEXT      the first camera whose name contains TEXT (default: the first)\n"
               "  --size WxH         frame size (default: the first offered)\n"
               "  --format NAME      bgr24, bgra, yuy2 or i420 (default: the first offered)\n"
               "  --fps RATE         frame rate to ask for (default: the offered rate)\n"
               "  --frames N         receive N frames (default 30 unless --seconds is given)\n"
               "  --seconds T        receive for T seconds\n"
               "  --output PREFIX    write PREFIX-first.png and PREFIX-last.png (default vistaro-view)\n"
               "  --ppm              write PPM files instead of PNG\n"
               "  --buffers N        stream buffers to queue (default: as the camera asks)\n"
               "  --timeout MS       give up when no frame came for MS milliseconds (default 5000)\n"
               "  --wait-picture MS  count from the first frame that is a picture, neither black nor a\n"
               "                     status card (what a starting camera sends is reported, not counted,\n"
               "                     nor saved), waiting at most MS milliseconds for it\n"
               "  --quiet            no line per frame\n"
               "  --help             this text\n"
               "SIGUSR1 says that no picture will come as the camera failed: the next status card is the\n"
               "last frame; SIGUSR2 says so for frames that stay black: the next frame is the last.\n"
               "It reports the frames received (and how many were black, as while the camera starts), the\n"
               "picture numbers the camera gave them (a restart of the numbering is shown as such) and the\n"
               "drop count: the pictures the camera made after the first frame received that did not reach\n"
               "this program.\n");
}

bool ParseNumber(const char* inText, double& outValue) {
  char* end = nullptr;
  outValue = std::strtod(inText, &end);
  return end != inText && *end == '\0' && std::isfinite(outValue);
}

// False with outError saying which option is wrong and what it takes.
bool ParseOptions(int inCount, char** inArguments, Options& outOptions, std::string& outError) {
  for (int i = 1; i < inCount; ++i) {
    std::string name = inArguments[i];
    auto value = [&]() -> const char* { return i + 1 < inCount ? inArguments[++i] : nullptr; };
    double number = 0;
    outError = name + ": " + [&] {
      if (name == "--device") return "takes a text";
      if (name == "--output") return "takes a file name prefix";
      if (name == "--format") return "takes bgr24, bgra, yuy2 or i420";
      if (name == "--size") return "takes WxH with a width and a height from 1";
      if (name == "--fps") return "takes a rate above 0 up to 1000";
      if (name == "--frames") return "takes a whole number from 1 to 1000000000";
      if (name == "--seconds") return "takes a time above 0 up to 1000000";
      if (name == "--buffers") return "takes a whole number from 1 to 64";
      if (name == "--timeout") return "takes milliseconds from 1 to 3600000";
      if (name == "--wait-picture") return "takes milliseconds from 1 to 3600000";
      return "is not an option";
    }();
    if (name == "--help" || name == "-h") {
      outOptions.help = true;
    } else if (name == "--list") {
      outOptions.list = true;
    } else if (name == "--properties") {
      outOptions.properties = true;
    } else if (name == "--ppm") {
      outOptions.ppm = true;
    } else if (name == "--quiet") {
      outOptions.quiet = true;
    } else if (name == "--device") {
      const char* text = value();
      if (text == nullptr) return false;
      outOptions.device = text;
    } else if (name == "--output") {
      const char* text = value();
      if (text == nullptr || *text == '\0') return false;
      outOptions.output = text;
    } else if (name == "--format") {
      const char* text = value();
      GUID subtype;
      if (text == nullptr || !SubtypeOfName(text, subtype)) return false;
      outOptions.format = text;
    } else if (name == "--size") {
      const char* text = value();
      char rest = 0;
      if (text == nullptr ||
          std::sscanf(text, "%9dx%9d%c", &outOptions.width, &outOptions.height, &rest) != 2 ||
          outOptions.width <= 0 || outOptions.height <= 0) {
        return false;
      }
    } else if (name == "--fps") {
      const char* text = value();
      if (text == nullptr || !ParseNumber(text, number) || number <= 0 || number > 1000) return false;
      outOptions.fps = number;
    } else if (name == "--frames") {
      const char* text = value();
      if (text == nullptr || !ParseNumber(text, number) || number < 1 || number > 1e9 || number != std::floor(number)) {
        return false;
      }
      outOptions.frames = static_cast<long>(number);
    } else if (name == "--seconds") {
      const char* text = value();
      if (text == nullptr || !ParseNumber(text, number) || number <= 0 || number > 1e6) return false;
      outOptions.seconds = number;
    } else if (name == "--buffers") {
      const char* text = value();
      if (text == nullptr || !ParseNumber(text, number) || number < 1 || number > 64 || number != std::floor(number)) {
        return false;
      }
      outOptions.buffers = static_cast<uint32_t>(number);
    } else if (name == "--timeout") {
      const char* text = value();
      if (text == nullptr || !ParseNumber(text, number) || number < 1 || number > 3.6e6) return false;
      outOptions.timeoutMs = static_cast<int>(number);
    } else if (name == "--wait-picture") {
      const char* text = value();
      if (text == nullptr || !ParseNumber(text, number) || number < 1 || number > 3.6e6) return false;
      outOptions.waitPictureMs = static_cast<int>(number);
    } else {
      return false;
    }
  }
  if (outOptions.frames < 0 && outOptions.seconds < 0) outOptions.frames = 30;
  outError.clear();
  return true;
}

double RateOf(REFERENCE_TIME inAvgTimePerFrame) {
  return inAvgTimePerFrame > 0 ? 10'000'000.0 / static_cast<double>(inAvgTimePerFrame) : 0.0;
}

std::string Describe(const KS_DATARANGE_VIDEO& inRange) {
  const BITMAPINFOHEADER& header = inRange.VideoInfoHeader.bmiHeader;
  std::string name = PixelFormatNameOf(inRange.DataRange.SubFormat);
  char text[160];
  std::snprintf(text, sizeof text, "%s %dx%d at %.2f fps (%.2f to %.2f)", name.empty() ? "other" : name.c_str(),
                static_cast<int>(header.biWidth), static_cast<int>(std::abs(header.biHeight)),
                RateOf(inRange.VideoInfoHeader.AvgTimePerFrame), RateOf(inRange.ConfigCaps.MaxFrameInterval),
                RateOf(inRange.ConfigCaps.MinFrameInterval));
  return text;
}

bool Fits(const KS_DATARANGE_VIDEO& inRange, const Options& inOptions) {
  const BITMAPINFOHEADER& header = inRange.VideoInfoHeader.bmiHeader;
  if (PixelFormatNameOf(inRange.DataRange.SubFormat).empty()) return false;
  if (!inOptions.format.empty() && PixelFormatNameOf(inRange.DataRange.SubFormat) != inOptions.format) return false;
  if (inOptions.width > 0 && (header.biWidth != inOptions.width || std::abs(header.biHeight) != inOptions.height)) {
    return false;
  }
  if (inOptions.fps > 0) {
    // A range that states its rates must allow the one asked for.
    const auto interval = static_cast<LONGLONG>(std::llround(10'000'000.0 / inOptions.fps));
    const LONGLONG shortest = inRange.ConfigCaps.MinFrameInterval, longest = inRange.ConfigCaps.MaxFrameInterval;
    if (shortest > 0 && longest >= shortest && (interval < shortest - 1 || interval > longest + 1)) return false;
  }
  return true;
}

// Lists the cameras and their formats; succeeds when at least one camera opens.
int ListCameras(const std::vector<KsCameraInfo>& inCameras) {
  if (inCameras.empty()) {
    std::fprintf(stderr, "vistaro-view: %s\n", ExplainNoCamera().c_str());
    return kExitNoCamera;
  }
  int opened = 0;
  for (const KsCameraInfo& info : inCameras) {
    std::printf("camera: %s (%s)\n", info.friendlyName.c_str(), info.devicePath.c_str());
    NTSTATUS status = STATUS_SUCCESS;
    std::unique_ptr<KsCamera> camera = KsCamera::Open(info.endpoint, &status);
    ULONG pin = 0;
    std::vector<KS_DATARANGE_VIDEO> ranges;
    if (camera && (status = camera->FindCapturePin(pin)) == STATUS_SUCCESS) status = camera->VideoRanges(pin, ranges);
    if (!camera || status != STATUS_SUCCESS) {
      std::printf("  cannot be opened: %s\n", DescribeStatus(status).c_str());
      continue;
    }
    ++opened;
    // A camera may list a format more than once (its default size stands first and also in its
    // place); each is shown once, in the order first listed.
    std::vector<std::string> shown;
    for (const KS_DATARANGE_VIDEO& range : ranges) {
      const std::string text = Describe(range);
      if (std::find(shown.begin(), shown.end(), text) != shown.end()) continue;
      shown.push_back(text);
      std::printf("  format: %s\n", text.c_str());
    }
  }
  if (opened == 0) {
    std::fprintf(stderr, "vistaro-view: no camera could be opened\n");
    return kExitNoCamera;
  }
  return 0;
}

// The driver's own format for the range at the rate asked for; made here when the driver has no
// intersection for it.
KS_DATAFORMAT_VIDEOINFOHEADER ChooseFormat(KsCamera& ioCamera, ULONG inPin, const KS_DATARANGE_VIDEO& inRange,
                                           double inFps) {
  KS_DATAFORMAT_VIDEOINFOHEADER wanted = MakeVideoFormat(inRange, inFps);
  KS_DATARANGE_VIDEO proposal = inRange;
  proposal.VideoInfoHeader = wanted.VideoInfoHeader;
  std::vector<uint8_t> answer;
  if (ioCamera.Intersect(inPin, proposal.DataRange, answer) == STATUS_SUCCESS && answer.size() >= sizeof wanted) {
    KS_DATAFORMAT_VIDEOINFOHEADER format;
    std::memcpy(&format, answer.data(), sizeof format);
    if (format.DataFormat.FormatSize == sizeof format && format.DataFormat.SubFormat == inRange.DataRange.SubFormat) {
      return format;
    }
  }
  return wanted;
}

struct SavedFrame {
  bool present = false;
  std::vector<uint8_t> bytes;
};

bool SaveFrame(const SavedFrame& inFrame, const KS_DATAFORMAT_VIDEOINFOHEADER& inFormat, const std::string& inPath,
               bool inPpm) {
  RgbImage image;
  if (!FrameToRgb(inFrame.bytes.data(), static_cast<uint32_t>(inFrame.bytes.size()), inFormat.DataFormat.SubFormat,
                  inFormat.VideoInfoHeader.bmiHeader, image)) {
    std::fprintf(stderr, "vistaro-view: the frame does not hold a whole image of its format\n");
    return false;
  }
  if (!(inPpm ? WritePpm(inPath, image) : WritePng(inPath, image))) {
    std::fprintf(stderr, "vistaro-view: cannot write %s\n", inPath.c_str());
    return false;
  }
  return true;
}

int ShowProperties(const std::string& inDevice) {
  std::string camera;
  const HRESULT hr = ShowCameraProperties(inDevice, camera);
  if (camera.empty()) {
    if (inDevice.empty()) {
      std::fprintf(stderr, "vistaro-view: %s\n", ExplainNoCamera().c_str());
    } else {
      std::fprintf(stderr, "vistaro-view: no camera named like %s (vistaro-view --list shows them)\n", inDevice.c_str());
    }
    return kExitNoCamera;
  }
  std::printf("camera: %s\n", camera.c_str());
  if (hr == E_NOINTERFACE) {
    std::fprintf(stderr, "vistaro-view: %s has no property pages (not supported)\n", camera.c_str());
    return kExitProperties;
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "vistaro-view: the properties of %s cannot be shown: %s\n", camera.c_str(),
                 DescribeStatus(static_cast<int32_t>(hr)).c_str());
    return kExitProperties;
  }
  std::printf("properties: shown\n");
  return 0;
}

}  // namespace

int main(int inCount, char** inArguments) {
  Options options;
  std::string error;
  if (!ParseOptions(inCount, inArguments, options, error)) {
    std::fprintf(stderr, "vistaro-view: %s\n", error.c_str());
    PrintUsage(stderr);
    return kExitUsage;
  }
  if (options.help) {
    PrintUsage(stdout);
    return 0;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  CatchInterrupts();

  if (options.properties) return ShowProperties(options.device);
  std::vector<KsCameraInfo> cameras = ListVideoInputCameras();
  if (options.list) return ListCameras(cameras);
  const KsCameraInfo* chosen = nullptr;
  for (const KsCameraInfo& info : cameras) {
    if (info.friendlyName.find(options.device) != std::string::npos) {
      chosen = &info;
      break;
    }
  }
  if (chosen == nullptr) {
    if (cameras.empty()) {
      std::fprintf(stderr, "vistaro-view: %s\n", ExplainNoCamera().c_str());
    } else {
      std::fprintf(stderr, "vistaro-view: no camera named like %s (vistaro-view --list shows them)\n",
                   options.device.c_str());
    }
    return kExitNoCamera;
  }
  NTSTATUS status = STATUS_SUCCESS;
  std::unique_ptr<KsCamera> camera = KsCamera::Open(chosen->endpoint, &status);
  ULONG pinFactory = 0;
  if (!camera || (status = camera->FindCapturePin(pinFactory)) != STATUS_SUCCESS) {
    if (NT_SUCCESS(status)) status = STATUS_UNSUCCESSFUL;
    std::fprintf(stderr, "vistaro-view: cannot open %s: %s\n", chosen->friendlyName.c_str(),
                 DescribeStatus(status).c_str());
    return kExitNoCamera;
  }
  std::printf("camera: %s\n", chosen->friendlyName.c_str());

  std::vector<KS_DATARANGE_VIDEO> ranges;
  if ((status = camera->VideoRanges(pinFactory, ranges)) != STATUS_SUCCESS) {
    std::fprintf(stderr, "vistaro-view: cannot read the formats: %s\n", DescribeStatus(status).c_str());
    return kExitNoCamera;
  }
  const KS_DATARANGE_VIDEO* range = nullptr;
  for (const KS_DATARANGE_VIDEO& candidate : ranges) {
    if (Fits(candidate, options)) {
      range = &candidate;
      break;
    }
  }
  if (range == nullptr) {
    std::fprintf(stderr, "vistaro-view: the camera offers no such format; it offers:\n");
    for (const KS_DATARANGE_VIDEO& candidate : ranges) std::fprintf(stderr, "  %s\n", Describe(candidate).c_str());
    return kExitFormat;
  }
  KS_DATAFORMAT_VIDEOINFOHEADER format = ChooseFormat(*camera, pinFactory, *range, options.fps);
  std::unique_ptr<KsCameraPin> pin;
  if ((status = camera->CreatePin(pinFactory, format.DataFormat, true, options.buffers, pin)) != STATUS_SUCCESS) {
    std::fprintf(stderr, "vistaro-view: the camera refused the format: %s\n", DescribeStatus(status).c_str());
    return kExitFormat;
  }
  const BITMAPINFOHEADER& header = format.VideoInfoHeader.bmiHeader;
  std::printf("format: %s %dx%d at %.2f fps\n", PixelFormatNameOf(format.DataFormat.SubFormat).c_str(),
              static_cast<int>(header.biWidth), static_cast<int>(std::abs(header.biHeight)),
              RateOf(format.VideoInfoHeader.AvgTimePerFrame));

  if ((status = pin->SetState(KSSTATE_RUN)) != STATUS_SUCCESS || (status = pin->QueueAll()) != STATUS_SUCCESS) {
    std::fprintf(stderr, "vistaro-view: cannot start streaming: %s\n", DescribeStatus(status).c_str());
    return kExitStreaming;
  }

  using Clock = std::chrono::steady_clock;
  // With --wait-picture the count (and the time of --seconds) starts at the first picture.
  const Clock::time_point opened = Clock::now();
  Clock::time_point start = opened;
  bool counting = options.waitPictureMs == 0;
  bool gaveUpWaiting = false;
  bool toldNoPicture = false, endedEarly = false;
  long blackBefore = 0, cardsBefore = 0;
  Clock::time_point firstAt{}, lastAt{}, lastArrival = start;
  long frames = 0, empty = 0;
  // Black frames stand in while the service's camera or processing starts.
  long black = 0, blackAtStart = 0;
  FrameAccounting accounting;
  SavedFrame first, last;
  bool failed = false;
  // Waits are short so that an interrupt is noticed at once.
  constexpr int kWaitSliceMs = 100;
  for (;;) {
    if (gInterrupted) break;
    const Clock::time_point now = Clock::now();
    const double elapsed = counting ? std::chrono::duration<double>(now - start).count() : 0.0;
    if (options.frames >= 0 && frames >= options.frames) break;
    if (options.seconds >= 0 && elapsed >= options.seconds) break;
    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastArrival).count();
    if (quiet >= options.timeoutMs) {
      std::fprintf(stderr, "vistaro-view: no frame came for %d ms\n", options.timeoutMs);
      failed = true;
      break;
    }
    int wait = std::min<int>(kWaitSliceMs, options.timeoutMs - static_cast<int>(quiet));
    if (options.seconds >= 0) {
      wait = std::min<int>(wait, static_cast<int>(std::ceil((options.seconds - elapsed) * 1000)) + 1);
    }
    KsFrame frame;
    if (!pin->WaitFrame(frame, std::max(wait, 1))) {
      if (!camera->IsConnected() && !gInterrupted) {
        std::fprintf(stderr, "vistaro-view: the camera went away\n");
        failed = true;
        break;
      }
      continue;
    }
    lastArrival = Clock::now();
    const bool isBlack = frame.bytesUsed != 0 && IsBlackFrame(frame.data, frame.bytesUsed, format.DataFormat.SubFormat,
                                                              format.VideoInfoHeader.bmiHeader);
    const int noPicture = gNoPicture;
    RgbImage picture;
    const bool isCard = frame.bytesUsed != 0 && !isBlack && (!counting || noPicture == kEndAtCard) &&
                        FrameToRgb(frame.data, frame.bytesUsed, format.DataFormat.SubFormat,
                                   format.VideoInfoHeader.bmiHeader, picture) &&
                        IsStatusCard(picture);
    // Told that no picture will come: the frame that shows it ends the run (counted, and saved).
    const bool endsRun = frame.bytesUsed != 0 && (noPicture == kEndAtFrame || (noPicture == kEndAtCard && isCard));
    if (!counting && endsRun) {
      counting = true;
      toldNoPicture = true;
      start = lastArrival;
    }
    if (!counting && frame.bytesUsed != 0) {
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(lastArrival - opened).count();
      // A camera slow to start shows a status card before its first picture: the wait goes on past it.
      const bool inWait = waited < options.waitPictureMs;
      if (inWait && isBlack) {
        ++blackBefore;
      } else if (inWait && isCard) {
        ++cardsBefore;
      } else {
        counting = true;
        gaveUpWaiting = isBlack || isCard;
        start = lastArrival;
      }
    }
    if (frame.bytesUsed == 0) {
      ++empty;
    } else if (counting) {
      if (frames == 0) firstAt = lastArrival;
      lastAt = lastArrival;
      ++frames;
      SavedFrame& target = first.present ? last : first;
      target.present = true;
      target.bytes.assign(frame.data, frame.data + frame.bytesUsed);
      accounting.Add(frame.pictureNumber, frame.dropCount, frame.hasFrameInfo);
      if (isBlack) {
        ++black;
        if (black == frames) blackAtStart = black;
      }
      if (!options.quiet) {
        // The middle byte of the frame tells flat test pictures apart.
        std::printf("frame %ld: picture %" PRId64 " drops %" PRId64 " bytes %u time %" PRId64 "%s middle byte %u\n",
                    frames, static_cast<int64_t>(frame.pictureNumber), static_cast<int64_t>(frame.dropCount),
                    frame.bytesUsed, static_cast<int64_t>(frame.presentationTime), frame.timeValid ? "" : " (no time)",
                    static_cast<unsigned>(frame.data[frame.bytesUsed / 2]));
      }
    }
    if ((status = pin->Queue(frame.slot)) != STATUS_SUCCESS) {
      std::fprintf(stderr, "vistaro-view: cannot queue a buffer: %s\n", DescribeStatus(status).c_str());
      failed = true;
      break;
    }
    if (endsRun) {
      endedEarly = true;
      break;
    }
  }
  pin->Close();
  const bool interrupted = gInterrupted;
  if (interrupted) std::fprintf(stderr, "vistaro-view: interrupted\n");

  const double span = std::chrono::duration<double>(lastAt - firstAt).count();
  const double rate = frames > 1 && span > 0 ? static_cast<double>(frames - 1) / span : 0.0;
  std::printf("frames: %ld\n", frames);
  std::printf("empty frames: %ld\n", empty);
  std::printf("black frames: %ld (%ld at the start)\n", black, blackAtStart);
  if (options.waitPictureMs > 0) {
    const double waited = std::chrono::duration<double>((counting ? start : lastArrival) - opened).count();
    std::printf("before the picture: %ld black frames and %ld status cards in %.2f s%s\n", blackBefore, cardsBefore,
                waited,
                toldNoPicture   ? " (told that no picture would come: counted from then on)"
                : gaveUpWaiting ? " (no picture came within the wait: counted from then on)"
                                : "");
  }
  if (endedEarly) std::printf("ended: told that no picture would come, with the frame that shows it\n");
  if (accounting.NumberedFrames() > 0) {
    std::printf("pictures: %s\n", accounting.PicturesText().c_str());
    std::printf("restarts: %" PRId64 "\n", static_cast<int64_t>(accounting.Restarts()));
    std::printf("drop count: %" PRId64 "\n", static_cast<int64_t>(accounting.Drops()));
  } else if (frames > 0) {
    std::printf("pictures: not numbered by the camera\n");
    std::printf("drop count: not reported by the camera\n");
  }
  std::printf("rate: %.2f fps\n", rate);

  int result = interrupted ? kExitInterrupted : failed || frames == 0 ? kExitStreaming : 0;
  const char* extension = options.ppm ? ".ppm" : ".png";
  if (first.present) {
    const std::string firstPath = options.output + "-first" + extension;
    const std::string lastPath = options.output + "-last" + extension;
    if (!SaveFrame(first, format, firstPath, options.ppm) ||
        !SaveFrame(last.present ? last : first, format, lastPath, options.ppm)) {
      return interrupted ? kExitInterrupted : kExitImage;
    }
    std::printf("first frame: %s\n", firstPath.c_str());
    std::printf("last frame: %s\n", lastPath.c_str());
  }
  return result;
}
