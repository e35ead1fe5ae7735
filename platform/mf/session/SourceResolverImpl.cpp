#include "platform/mf/session/SourceResolverImpl.h"

#include <sys/stat.h>

#include <array>
#include <string>

#include "platform/fs/PathMapping.h"
#include "platform/mf/MfCodes.h"
#include "platform/mf/MfInject.h"
#include "platform/mf/session/MediaSourceImpl.h"
#include "platform/registry/WideText.h"

namespace platform::mf {

namespace {

// Schemes a movie is read over; everything else (file descriptors, application sources, ...) is
// refused so that a locator can only name a file or a server.
constexpr std::array kNetworkSchemes = {"http", "https", "rtsp", "rtsps"};

bool IsRegularFile(const std::string& inPath) {
  struct stat status {};
  return !inPath.empty() && stat(inPath.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The GStreamer URI of a locator, and whether it is read over the network.
HRESULT UriOf(const std::string& inLocator, std::string& outUri, bool& outNetwork) {
  outNetwork = false;
  if (inLocator.find("://") != std::string::npos) {
    if (!gst_uri_is_valid(inLocator.c_str())) return MF_E_UNSUPPORTED_SCHEME;
    gchar* scheme = gst_uri_get_protocol(inLocator.c_str());
    std::string protocol = scheme != nullptr ? scheme : "";
    g_free(scheme);
    for (char& c : protocol) c = static_cast<char>(g_ascii_tolower(c));
    if (protocol == "file") {
      gchar* path = gst_uri_get_location(inLocator.c_str());
      const bool present = path != nullptr && IsRegularFile(path);
      g_free(path);
      if (!present) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      outUri = inLocator;
      return S_OK;
    }
    for (const char* network : kNetworkSchemes) {
      if (protocol == network) {
        outNetwork = true;
        outUri = inLocator;
        return S_OK;
      }
    }
    return MF_E_UNSUPPORTED_SCHEME;
  }
  const std::string path = fs::ToNativePath(inLocator);
  if (!IsRegularFile(path)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  GError* error = nullptr;
  gchar* uri = gst_filename_to_uri(path.c_str(), &error);
  if (error != nullptr) g_error_free(error);
  if (uri == nullptr) return E_INVALIDARG;
  outUri = uri;
  g_free(uri);
  return S_OK;
}

}  // namespace

HRESULT SourceResolverImpl::CreateObjectFromURL(const char16_t* inUrl, DWORD inFlags, IPropertyStore*,
                                                MF_OBJECT_TYPE* outObjectType, IUnknown** outObject) {
  if (outObjectType == nullptr || outObject == nullptr) return E_POINTER;
  *outObjectType = MF_OBJECT_INVALID;
  *outObject = nullptr;
  VEK_MF_INJECTION_POINT("IMFSourceResolver::CreateObjectFromURL");
  if (inUrl == nullptr) return E_POINTER;
  if ((inFlags & MF_RESOLUTION_MEDIASOURCE) == 0) return E_INVALIDARG;
  if (!gst::EnsureInitialised()) return E_FAIL;
  const std::string locator = registry::ToUtf8(inUrl);
  std::string uri;
  bool network = false;
  HRESULT result = UriOf(locator, uri, network);
  if (FAILED(result)) return result;
  std::shared_ptr<SourcePipeline> pipeline;
  result = SourcePipeline::Open(uri, network, kResolveMilliseconds, pipeline);
  if (FAILED(result)) return result;
  auto* source = new MediaSourceImpl(std::move(pipeline));
  *outObject = static_cast<IMFMediaSource*>(source);
  *outObjectType = MF_OBJECT_MEDIASOURCE;
  return S_OK;
}

}  // namespace platform::mf
