#include "platform/wm/ContainerPolicy.h"

#include <strings.h>

#include <array>

#include "platform/debug/DebugOutput.h"
#include "platform/wm/AvErrors.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

namespace platform::wm {

namespace {

// The demuxers of the containers the camera plays (AVI; QuickTime and MP4; Matroska and WebM;
// MPEG program and transport streams, and a bare MPEG video stream; ASF). None of them opens
// anything but its byte source (QuickTime's data references stay off, as by default).
constexpr const char* kFileContainers = "avi,mov,mp4,matroska,webm,mpeg,mpegts,mpegvideo,asf";
// An address may also be a streaming session, whose pictures come in the same containers.
constexpr const char* kNetworkContainers = "avi,mov,mp4,matroska,webm,mpeg,mpegts,mpegvideo,asf,rtsp";
// What the network addresses need: HTTP over TCP or TLS (and a proxy), RTSP with RTP over UDP
// or interleaved in its TCP connection.
constexpr const char* kNetworkProtocols = "http,https,httpproxy,tls,tcp,rtsp,rtsps,rtp,udp";
constexpr std::array kNetworkSchemes = {"http", "https", "rtsp", "rtsps"};

// A file's demuxer opens nothing: the names inside a file are the file's author's, and this
// process's rights are not theirs.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char* inUrl, int, AVDictionary**) {
  debug::OutputDebugString(std::string("movie: refused to open \"") + (inUrl != nullptr ? inUrl : "") +
                           "\", which the movie names: nothing but the movie itself is read\n");
  return AVERROR(EPERM);
}

// Whether a demuxer, by its name, is one a file is played with. Its name may list several
// ("mov,mp4,m4a,3gp,3g2,mj2"): one of them is enough.
bool IsPlayedFileContainer(const char* inName) {
  return inName != nullptr && av_match_list(inName, kFileContainers, ',') > 0;
}

}  // namespace

bool IsPlayedNetworkUrl(const std::string& inUrl) {
  const size_t colon = inUrl.find("://");
  if (colon == std::string::npos) return false;
  const std::string scheme = inUrl.substr(0, colon);
  for (const char* network : kNetworkSchemes)
    if (strcasecmp(scheme.c_str(), network) == 0) return true;
  return false;
}

HRESULT RestrictOpens(AVFormatContext* ioFormat, bool inNetwork) {
  // The context frees these; nested contexts (an RTSP session's) inherit them.
  ioFormat->format_whitelist = av_strdup(inNetwork ? kNetworkContainers : kFileContainers);
  // A file reads no protocol at all: its byte source is the caller's.
  ioFormat->protocol_whitelist = av_strdup(inNetwork ? kNetworkProtocols : "none");
  if (ioFormat->format_whitelist == nullptr || ioFormat->protocol_whitelist == nullptr) return E_OUTOFMEMORY;
  if (!inNetwork) ioFormat->io_open = &RefuseNestedOpen;
  return S_OK;
}

HRESULT ProbeFileContainer(AVFormatContext* inFormat, const AVInputFormat*& outFormat) {
  outFormat = nullptr;
  const int result = av_probe_input_buffer2(inFormat->pb, &outFormat, "", inFormat, 0, 0);
  if (result < 0) return ResultOfAvError(result);
  if (outFormat == nullptr) return NS_E_UNRECOGNIZED_STREAM_TYPE;
  if (!IsPlayedFileContainer(outFormat->name)) {
    debug::OutputDebugString(std::string("movie refused: the file is of the kind \"") + outFormat->name +
                             "\", not a movie container this reader plays (" + kFileContainers +
                             "); some such kinds name other files to read, which are never opened\n");
    outFormat = nullptr;
    return NS_E_INVALID_INPUT_FORMAT;
  }
  return S_OK;
}

}  // namespace platform::wm
