// Opening a movie through the media session: start-up, the session and its event callback, the
// media source (with a diagnosis of network locators that fail), stream files, the topology of
// selected streams into the audio renderer and this source's own sinks, and the media facts.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>
#include <new>

#include "platform/com/Guid.h"
#include "platform/http/NetworkState.h"
#include "platform/mf/MfApi.h"
#include "platform/mf/session/MfSessionApi.h"
#include "platform/registry/Registry.h"
#include "platform/sync/SyncCodes.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "unit_webcam_service/win/MFSCallback.h"
#include "unit_webcam_service/win/MFSErrorCodes.h"
#include "unit_webcam_service/win/MFSMediaSink.h"
#include "unit_webcam_service/win/MFSStreamSink.h"
#include "unit_webcam_service/win/MediaFoundationSource.h"
#include "vek/AutoLock.h"
#include "vek/Http.h"
#include "vek/Registry.h"

namespace lumora {

using namespace platform::com;
using namespace platform::mf;

namespace {

constexpr ULONG kStartupVersion = 0x10070;
// The most of an answer taken when asking an address why it gave nothing to play: an error page.
constexpr size_t kHttpErrorPageLimit = 65536;
constexpr size_t kStreamFileKeyLength = 16;

// The key of stream files: a setting of the machine (HKLM\Software\Vek, binary value
// "StreamFileKey" of 16 bytes) that the installation writes, so that no key is fixed in the program.
// Read for each stream file and never logged.
bool ReadStreamFileKey(uint8_t (&outKey)[kStreamFileKeyLength]) {
  namespace reg = platform::registry;
  reg::HKEY key = nullptr;
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, u"Software\\Vek", 0, reg::KEY_READ | reg::KEY_WOW64_32KEY, &key) !=
      reg::ERROR_SUCCESS)
    return false;
  uint8_t value[kStreamFileKeyLength + 1] = {};
  uint32_t type = 0;
  uint32_t size = sizeof value;
  const bool read = reg::RegQueryValueEx(key, u"StreamFileKey", &type, value, &size) == reg::ERROR_SUCCESS &&
                    type == reg::REG_BINARY && size == kStreamFileKeyLength;
  reg::RegCloseKey(key);
  if (read) std::memcpy(outKey, value, kStreamFileKeyLength);
  std::memset(value, 0, sizeof value);
  return read;
}

// The address probed when a network locator fails, to tell a dead server from no Internet: a
// setting (HKLM\Software\Vek, "ConnectivityProbeURL"), none by default.
vek::MBString ConnectivityProbeUrl() {
  return vek::MBString(vek::RegistryGetString(1, vek::MBString("Software\\Vek\\ConnectivityProbeURL"), false, 1));
}

bool ReadAllowMultipleVideoStreams() {
  return vek::RegistryRead(2, vek::MBString("Software\\Vek\\LumoraMediaPlayer"),
                           vek::MBString("AllowMultipleVideoStreams"))
      .AsBool(false);
}

vek::MBString TextField(const vek::Variant& inMap, const char* inKey) {
  if (inMap.GetType() != vek::Variant::kStringMap) return vek::MBString();
  const vek::Variant* value = inMap.Find(inKey);
  return value ? value->AsString() : vek::MBString();
}

// The major type and current bit rate of a stream; false when its type cannot be told.
bool DescribeStream(IMFStreamDescriptor* inStream, GUID& outMajor, UINT32& outBitrate) {
  outMajor = GUID_NULL;
  outBitrate = 0;
  ComPtr<IMFMediaTypeHandler> handler;
  if (!inStream || FAILED(inStream->GetMediaTypeHandler(handler.ReleaseAndGetAddressOf())) || !handler ||
      FAILED(handler->GetMajorType(&outMajor)))
    return false;
  ComPtr<IMFMediaType> type;
  if (SUCCEEDED(handler->GetCurrentMediaType(type.ReleaseAndGetAddressOf())) && type)
    outBitrate = MFGetAttributeUINT32(type.Get(), MF_MT_AVG_BITRATE, 0);
  return true;
}

bool IsStreamFileExtension(const vek::MBString& inExtension) {
  std::string extension = inExtension.GetUTF8();
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  const std::string name = MediaFoundationSource::kStreamFileName;
  return extension.size() == name.size() &&
         std::equal(extension.begin(), extension.end(), name.begin(),
                    [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
}

}  // namespace

void MediaFoundationSource::Open() {
  Startup();
  CreateSession();
  CreateMediaSource();
  ComPtr<IMFTopology> topology;
  BuildTopology(topology);
  SetTopology(topology.Get());
  ReadMediaInfo();
  if (StatusOK()) {
    mSubtitlesAvailable = mSubtitles.Load(GetPath(), GetFileOpener());
    double frameRate;
    {
      vek::AutoLock lock(mTimelineLock);
      frameRate = mFrameRate;
    }
    mSubtitles.ConvertFrameTimes(frameRate);
  }
  if (StatusOK()) {
    mSessionState = kStopped;
    mOpened = true;
    SetState(kSourceRunning);
  } else {
    FailOpen();
  }
}

void MediaFoundationSource::FailOpen() {
  {
    std::lock_guard lock(mStatusLock);
    mStatus.SetDetail("FILE", vek::Variant(GetURL(false)));
    SetLastError(mStatus);
  }
  SetState(kSourceFailed);
  Close();
}

void MediaFoundationSource::Startup() {
  if (!StatusOK()) return;
  mStarted = CheckHR(MFStartup(kStartupVersion, MFSTARTUP_FULL), ecMFSStartup);
}

void MediaFoundationSource::CreateSession() {
  if (!StatusOK()) return;
  if (!CheckHR(MFCreateMediaSession(nullptr, mSession.ReleaseAndGetAddressOf()), ecMFSCreateSession)) return;
  if (!CheckSuccess(bool(mSession), ecMFSSessionNull)) return;
  if (!mCallback) {
    auto* callback = new (std::nothrow) MFSCallback(this);
    if (!CheckSuccess(callback != nullptr, ecMFSCallback)) return;
    mCallback = ComPtr<MFSCallback>::Adopt(callback);
    mEventsArmed = true;
    if (!CheckHR(mSession->BeginGetEvent(mCallback.Get(), nullptr), ecMFSBeginGetEvent)) mEventsArmed = false;
  }
}

void MediaFoundationSource::CreateMediaSource() {
  if (!StatusOK()) return;
  ComPtr<IMFSourceResolver> resolver;
  if (!CheckHR(MFCreateSourceResolver(resolver.ReleaseAndGetAddressOf()), ecMFSCreateSourceResolver) || !resolver) {
    CheckSuccess(false, ecMFSCreateSourceResolver);
    return;
  }
  const vek::MBString url = GetURL(true);
  MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
  ComPtr<IUnknown> object;
  // The local file itself is read through the one the service opened for its user, never the path
  // again; a stream's address goes as it is.
  const bool ownFile = HasOpenedFile() && !GetPath().IsLocator() && url == GetURL(false);
  const std::u16string wide = (ownFile ? GetReadPath() : url).GetWide();
  const HRESULT resolved =
      resolver->CreateObjectFromURL(wide.c_str(),
                                    MF_RESOLUTION_MEDIASOURCE |
                                        MF_RESOLUTION_CONTENT_DOES_NOT_HAVE_TO_MATCH_EXTENSION_OR_MIME_TYPE,
                                    nullptr, &type, object.ReleaseAndGetAddressOf());
  if (!CheckHR(resolved, ecMFSCreateObjectFromURL)) {
    // A stream-file failure stands: it is the reason the resolver had nothing to play.
    const vek::Path path(url, vek::MBString("."), vek::Path::kDefaultKind, true);
    if (GetStatus().GetCode() != ecMFSCreateObjectFromURL || !path.IsLocator()) return;
    // The address itself may have answered with an error (404 and the like): that status is the
    // reason, not the content. Its error page is small; a movie's body is not taken.
    const std::string scheme = path.GetParts(vek::kPathScheme).GetUTF8();
    if (strcasecmp(scheme.c_str(), "http") == 0 || strcasecmp(scheme.c_str(), "https") == 0) {
      std::string page;
      int status = 0;
      vek::HttpGet(url, page, &status, kHttpErrorPageLimit);
      if (status >= 300) {
        std::lock_guard lock(mStatusLock);
        mStatus.Reset();
        mStatus.CheckHR(platform::com::HResultOfHttpStatus(status), vek::StatusCode(ecMFCannotConnectToURL));
        return;
      }
    }
    bool responded = false;
    if (vek::CheckUrlReachable(url, &responded)) return;
    uint32_t code = ecMFCannotConnectToURL;
    if (!responded) {
      // A configured probe address tells a dead server from no Internet; without one, a machine
      // with no network route off it has no Internet at all.
      const vek::MBString probe = ConnectivityProbeUrl();
      if (!probe.IsEmpty()) {
        bool probeResponded = false;
        vek::CheckUrlReachable(probe, &probeResponded);
        if (!probeResponded) code = ecMFNoInternetConnection;
      } else if (!platform::http::MachineHasDefaultRoute()) {
        code = ecMFNoInternetConnection;
      }
    }
    std::lock_guard lock(mStatusLock);
    mStatus.Reset();
    mStatus.SetError(vek::StatusCode(code));
    return;
  }
  if (!CheckSuccess(type == MF_OBJECT_MEDIASOURCE, ecMFSObjectTypeMediaSource)) return;
  if (object) object.As(mMediaSource);
  CheckSuccess(bool(mMediaSource), ecMFSSourceNull);
}

vek::MBString MediaFoundationSource::GetURL(bool inResolve) {
  const vek::Path path = GetPath();
  vek::MBString url = path.IsLocator() ? path.GetText() : path.GetParts(vek::kPathFull);
  if (!inResolve) return url;
  if (!path.IsLocator() && !mStreamFileRead && IsStreamFileExtension(path.GetParts(vek::kPathExtension))) {
    mStreamFileRead = true;
    LoadStreamFile();
  }
  vek::MBString streamUrl;
  if (SelectStreamRecord(streamUrl)) url = streamUrl;
  return url;
}

void MediaFoundationSource::LoadStreamFile() {
  mStreamDocument = vek::Variant();
  // Through the file opened for the source when there is one.
  const vek::Path path = HasOpenedFile() ? vek::Path(GetReadPath()) : GetPath();
  std::string name, description;
  int number = 0;
  bool enciphered = false;
  if (!CheckSuccess(vek::Variant::ReadContainerHeader(path, name, number, description, enciphered),
                    ecMFLMSLoadBinaryHeader))
    return;
  if (!CheckSuccess(name == kStreamFileName, ecMFLMSBinaryType)) return;
  if (!CheckSuccess(number == 1, ecMFLMSBinaryVersion)) return;
  if (!CheckSuccess(enciphered, ecMFLMSBinaryEncrypted)) return;
  uint8_t key[kStreamFileKeyLength] = {};
  vek::Variant document;
  const bool loaded = ReadStreamFileKey(key) && document.LoadContainerFile(path, key);
  std::memset(key, 0, sizeof key);
  if (!CheckSuccess(loaded, ecMFLMSLoadBinary)) return;
  const vek::Variant* version =
      document.GetType() == vek::Variant::kStringMap ? document.Find("version") : nullptr;
  if (!CheckSuccess(version != nullptr && version->AsInt(0) == 1, ecMFLMSVersion)) return;
  mStreamDocument = std::move(document);
}

bool MediaFoundationSource::SelectStreamRecord(vek::MBString& outUrl) {
  if (mStreamDocument.GetType() != vek::Variant::kStringMap) return false;
  mStreamRecord = vek::Variant();
  mSeveralRecords = false;
  if (const vek::Variant* streams = mStreamDocument.Find("streams")) {
    if (streams->GetType() == vek::Variant::kStringMap) {
      mStreamRecord = *streams;
    } else if (streams->GetType() == vek::Variant::kArray && !streams->GetArray().empty()) {
      mStreamRecord = streams->GetArray()[0];
      mSeveralRecords = streams->GetArray().size() > 1;
    }
  }
  outUrl = TextField(mStreamRecord, "url");
  // A stream file names a network stream. A local file in it, by its path or its file address,
  // would have the service read a file its user was never checked for, so it counts as no address;
  // so does every scheme but the stream protocols.
  const vek::Path path(outUrl, vek::MBString("."), vek::Path::kDefaultKind, false);
  const std::string scheme = path.IsLocator() ? path.GetParts(vek::kPathScheme).GetUTF8() : std::string();
  bool network = false;
  for (const char* stream : {"http", "https", "rtsp"}) network = network || strcasecmp(scheme.c_str(), stream) == 0;
  return CheckSuccess(network, ecMFLMSURL);
}

void MediaFoundationSource::BuildTopology(ComPtr<IMFTopology>& outTopology) {
  if (!StatusOK() || !mSession || !mMediaSource) return;
  if (!CheckHR(MFCreateTopology(outTopology.ReleaseAndGetAddressOf()), ecMFSCreateTopology)) return;
  if (!CheckSuccess(bool(outTopology), ecMFSTopologyNull)) return;
  if (!CheckHR(mMediaSource->CreatePresentationDescriptor(mPresentation.ReleaseAndGetAddressOf()),
               ecMFSCreatePresentationDescriptor))
    return;
  if (!CheckSuccess(bool(mPresentation), ecMFSPresDescNull)) return;
  DWORD count = 0;
  if (!CheckHR(mPresentation->GetStreamDescriptorCount(&count), ecMFSGetStreamDescriptorCount)) return;
  if (!CheckSuccess(count != 0, ecMFSNoStreams)) return;
  {
    vek::AutoLock lock(mTimelineLock);
    if (!mMediaSink) {
      auto* sink = new (std::nothrow) MFSMediaSink(this, mTimelineLock);
      if (sink) mMediaSink = ComPtr<MFSMediaSink>::Adopt(sink);
    }
  }
  if (!CheckSuccess(bool(mMediaSink), ecMFSMediaSink)) return;
  SelectVideoStreams(count);
  for (DWORD i = 0; i < count && StatusOK(); ++i)
    AddStreamBranch(outTopology.Get(), mReverseOrder ? count - 1 - i : i);
  CheckSuccess(mVideoSinkCount > 0, ecMFSVideoStreams);
}

bool MediaFoundationSource::SelectVideoStreams(DWORD inCount) {
  if (!ReadAllowMultipleVideoStreams() || !StatusOK() || !mPresentation) return false;
  mTwoVideoStreams = false;
  mReverseOrder = false;
  int videos = 0;
  UINT32 firstBitrate = 0;
  for (DWORD i = 0; i < inCount && StatusOK(); ++i) {
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> stream;
    if (FAILED(mPresentation->GetStreamDescriptorByIndex(i, &selected, stream.ReleaseAndGetAddressOf())) || !stream)
      continue;
    GUID major;
    UINT32 bitrate = 0;
    if (!DescribeStream(stream.Get(), major, bitrate) || major != MFMediaType_Video) continue;
    if (!selected) mPresentation->SelectStream(i);
    ++videos;
    if (videos == 1) {
      firstBitrate = bitrate;
    } else if (videos == 2) {
      mTwoVideoStreams = true;
      mReverseOrder = firstBitrate < bitrate;
    } else {
      mTwoVideoStreams = false;
    }
  }
  return videos >= 2;
}

void MediaFoundationSource::AddStreamBranch(IMFTopology* inTopology, DWORD inIndex) {
  if (!StatusOK() || !mPresentation) return;
  BOOL selected = FALSE;
  ComPtr<IMFStreamDescriptor> stream;
  if (!CheckHR(mPresentation->GetStreamDescriptorByIndex(inIndex, &selected, stream.ReleaseAndGetAddressOf()),
               ecMFSGetStreamDescriptor))
    return;
  if (!CheckSuccess(bool(stream), ecMFSStreamDescNull)) return;
  if (!selected) return;
  ComPtr<IMFTopologyNode> source, output;
  if (!CreateSourceNode(stream.Get(), source) || !CreateOutputNode(stream.Get(), output)) return;
  if (!CheckHR(inTopology->AddNode(source.Get()), ecMFSAddSourceNode)) return;
  if (!CheckHR(inTopology->AddNode(output.Get()), ecMFSAddOutputNode)) return;
  CheckHR(source->ConnectOutput(0, output.Get(), 0), ecMFSConnectOutput);
}

bool MediaFoundationSource::CreateSourceNode(IMFStreamDescriptor* inStream, ComPtr<IMFTopologyNode>& outNode) {
  if (!StatusOK() || !mMediaSource || !mPresentation) return false;
  if (!CheckHR(MFCreateTopologyNode(MF_TOPOLOGY_SOURCESTREAM_NODE, outNode.ReleaseAndGetAddressOf()),
               ecMFSCreateSourceNode))
    return false;
  if (!CheckSuccess(bool(outNode), ecMFSSourceNodeNull)) return false;
  CheckHR(outNode->SetUnknown(MF_TOPONODE_SOURCE, mMediaSource.Get()), ecMFSSetUnknownSource) &&
      CheckHR(outNode->SetUnknown(MF_TOPONODE_PRESENTATION_DESCRIPTOR, mPresentation.Get()), ecMFSSetUnknownPresDesc) &&
      CheckHR(outNode->SetUnknown(MF_TOPONODE_STREAM_DESCRIPTOR, inStream), ecMFSSetUnknownStreamDesc);
  return StatusOK();
}

bool MediaFoundationSource::CreateOutputNode(IMFStreamDescriptor* inStream, ComPtr<IMFTopologyNode>& outNode) {
  if (!StatusOK()) return false;
  DWORD identifier = 0;
  inStream->GetStreamIdentifier(&identifier);
  vek::Variant details(vek::Variant::kStringMap);
  details["STREAMID"] = int(identifier);

  ComPtr<IMFMediaTypeHandler> handler;
  if (!CheckHR(inStream->GetMediaTypeHandler(handler.ReleaseAndGetAddressOf()), ecMFSGetMediaTypeHandler, details))
    return false;
  if (!CheckSuccess(bool(handler), ecMFSMediaTypeHandlerNull)) return false;
  GUID major = GUID_NULL;
  if (!CheckHR(handler->GetMajorType(&major), ecMFSGetMajorType)) return false;
  if (!CheckHR(MFCreateTopologyNode(MF_TOPOLOGY_OUTPUT_NODE, outNode.ReleaseAndGetAddressOf()), ecMFSCreateOutputNode))
    return false;
  if (!CheckSuccess(bool(outNode), ecMFSOutputNodeNull)) return false;

  ComPtr<IUnknown> object;
  if (major == MFMediaType_Audio) {
    // No audio device: the stream is left out and the movie plays silently.
    ComPtr<IMFMediaSink> trial;
    if (FAILED(MFCreateAudioRenderer(nullptr, trial.ReleaseAndGetAddressOf()))) return false;
    if (trial) trial->Shutdown();
    trial.Reset();
    ComPtr<IMFActivate> activate;
    if (!CheckHR(MFCreateAudioRendererActivate(activate.ReleaseAndGetAddressOf()), ecMFSCreateAudioRendererActivate,
                 details))
      return false;
    object = ComPtr<IUnknown>(static_cast<IUnknown*>(activate.Get()));
  } else if (major == MFMediaType_Video) {
    ComPtr<IMFStreamSink> streamSink;
    if (!CheckHR(mMediaSink->AddStreamSink(DWORD(mVideoSinkCount), nullptr, streamSink.ReleaseAndGetAddressOf()),
                 ecMFSAddStreamSink, details))
      return false;
    object = ComPtr<IUnknown>(static_cast<IUnknown*>(streamSink.Get()));
    ++mVideoSinkCount;
  } else {
    return true;
  }
  if (!CheckSuccess(bool(object), ecMFSSetObjectNull)) return false;
  return CheckHR(outNode->SetObject(object.Get()), ecMFSSetObject);
}

void MediaFoundationSource::SetTopology(IMFTopology* inTopology) {
  if (!StatusOK() || !mSession || !inTopology) return;
  ResetEvents(kStepTopologyReady, true);
  if (CheckHR(mSession->SetTopology(0, inTopology), ecMFSSetTopology)) {
    mSessionState = kTopologyReady;
    WaitEvent(kStepTopologyReady, platform::sync::kInfinite, true);
  }
}

void MediaFoundationSource::ReadMediaInfo() {
  if (!StatusOK() || !mSession || !mPresentation) return;
  double frameRate = 0.0;
  {
    vek::AutoLock lock(mTimelineLock);
    const auto sinks = StreamSinksLocked();
    if (!sinks.empty()) frameRate = sinks[0]->GetFrameRate();
    if (!std::isfinite(frameRate) || frameRate < 0) frameRate = 0.0;
    mFrameRate = frameRate;
    UINT64 duration = 0;
    if (SUCCEEDED(mPresentation->GetUINT64(MF_PD_DURATION, &duration))) {
      const double seconds = double(duration) / 10000000.0;
      mDuration = vek::MediaPosition();
      mDuration.SetSeconds(seconds);
      const double frames = seconds * frameRate + 0.5;
      mDuration.mFrame = frames < 2e9 ? int(frames) : 0;
    }
  }
  if (mVideoSinkCount == 1) {
    const vek::gfx::StereoLayout layout = vek::gfx::StereoLayout::FromLocator(GetURL(true), true, false);
    SetLayout(layout, true);
  } else {
    SetViewInfo(mTwoVideoStreams, mVideoSinkCount);
  }
  ComPtr<IMFClock> clock;
  ComPtr<IMFPresentationClock> presentationClock;
  if (SUCCEEDED(mSession->GetClock(clock.ReleaseAndGetAddressOf())) && clock) clock.As(presentationClock);
  {
    vek::AutoLock lock(mTimelineLock);
    mClock = presentationClock;
  }
  ComPtr<IMFGetService> service;
  if (SUCCEEDED(mSession.As(service)) && service)
    service->GetService(MF_RATE_CONTROL_SERVICE, IidOf<IMFRateControl>, mRateControl.ReleaseAndGetVoidAddress());
  mSeekable = true;

  if (mStreamRecord.GetType() == vek::Variant::kStringMap) {
    vek::MBString line(kStreamFileName);
    const vek::MBString title = TextField(mStreamDocument, "title");
    const vek::MBString description = TextField(mStreamRecord, "description");
    if (!title.IsEmpty()) {
      line += ": " + title;
      if (!description.IsEmpty()) line += " (" + description + ")";
    }
    std::lock_guard lock(mInfoLock);
    mInfoLines.push_back(line);
  }
  AddTransformLines();
}

void MediaFoundationSource::AddTransformLines() {
  ComPtr<IMFTopology> full;
  if (FAILED(mSession->GetFullTopology(MFSESSION_GETFULLTOPOLOGY_CURRENT, 0, full.ReleaseAndGetAddressOf())) || !full)
    return;
  WORD count = 0;
  if (FAILED(full->GetNodeCount(&count))) return;
  for (WORD i = 0; i < count; ++i) {
    ComPtr<IMFTopologyNode> node;
    MF_TOPOLOGY_TYPE type = MF_TOPOLOGY_OUTPUT_NODE;
    if (FAILED(full->GetNode(i, node.ReleaseAndGetAddressOf())) || !node || FAILED(node->GetNodeType(&type)) ||
        type != MF_TOPOLOGY_TRANSFORM_NODE)
      continue;
    GUID classId = GUID_NULL;
    node->GetGUID(MF_TOPONODE_TRANSFORM_OBJECTID, &classId);
    const std::string name = vek::RegistryGetString(
        1, vek::MBString("Software\\Classes\\CLSID\\" + GuidToString(classId) + "\\"));
    vek::MBString line;
    ComPtr<IUnknown> object;
    ComPtr<IMFTransform> transform;
    if (SUCCEEDED(node->GetObject(object.ReleaseAndGetAddressOf())) && object) object.As(transform);
    if (transform) {
      DWORD stream = 0, inputs = 0, outputs = 0;
      if (SUCCEEDED(transform->GetStreamCount(&inputs, &outputs)) && inputs > 0) {
        std::vector<DWORD> inputIds(inputs), outputIds(std::max<DWORD>(outputs, 1));
        if (SUCCEEDED(transform->GetStreamIDs(inputs, inputIds.data(), outputs, outputIds.data())))
          stream = inputIds[0];
      }
      ComPtr<IMFMediaType> input;
      GUID major = GUID_NULL;
      if (SUCCEEDED(transform->GetInputCurrentType(stream, input.ReleaseAndGetAddressOf())) && input &&
          SUCCEEDED(input->GetMajorType(&major))) {
        if (major == MFMediaType_Video)
          line = "Video ";
        else if (major == MFMediaType_Audio)
          line = "Audio ";
      }
    }
    line += MFGetAttributeUINT32(node.Get(), MF_TOPONODE_DECODER, 0) != 0 ? "Decoder" : "Transform";
    line += ": " + vek::MBString(name);
    std::lock_guard lock(mInfoLock);
    mInfoLines.push_back(line);
  }
}

}  // namespace lumora
