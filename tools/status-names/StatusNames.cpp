#include "tools/status-names/StatusNames.h"

#include "platform/wintypes/HResult.h"
#include "platform/com/NtStatus.h"
#include "platform/dshow/DShowCodes.h"
#include "platform/http/WinHttp.h"
#include "platform/mf/MfCodes.h"
#include "platform/mf/session/MfSessionCodes.h"
#include "platform/scm/ScmTypes.h"
#include "platform/wm/WMTypes.h"
#include "unit_webcam_service/service/ServiceInstall.h"
#include "unit_webcam_service/service/SourceStatusTexts.h"

#include <cstdio>

namespace lumora::tools {

namespace {

using namespace platform::com;
using namespace platform::scm;
using namespace platform::dshow;
using namespace platform::http;
using namespace platform::mf;
using namespace platform::wm;
using lumora::FindSourceStatusText;
using lumora::SourceStatusText;

constexpr uint32_t Bits(NTSTATUS inStatus) { return static_cast<uint32_t>(inStatus); }

#define VEK_STATUS(name, meaning) {CodeKind::Status, Bits(name), #name, meaning}
#define VEK_ERROR(name, meaning) {CodeKind::Error, name, #name, meaning}
#define VEK_HRESULT(name, meaning) {CodeKind::HResult, static_cast<uint32_t>(name), #name, meaning}

constexpr CodeName kCodeNames[] = {
    VEK_STATUS(STATUS_SUCCESS, "done"),
    VEK_STATUS(STATUS_PENDING, "the request is still under way"),
    VEK_STATUS(STATUS_BUFFER_OVERFLOW, "the answer is longer than the buffer given for it"),
    VEK_STATUS(STATUS_UNSUCCESSFUL, "the camera could not do it"),
    VEK_STATUS(STATUS_NOT_IMPLEMENTED, "the camera does not implement this request"),
    VEK_STATUS(STATUS_INFO_LENGTH_MISMATCH, "a request of the wrong length"),
    VEK_STATUS(STATUS_INVALID_HANDLE, "the opening is closed or was never made"),
    VEK_STATUS(STATUS_INVALID_PARAMETER, "a value in the request is not valid"),
    VEK_STATUS(STATUS_INVALID_DEVICE_REQUEST, "the camera does not take this request"),
    VEK_STATUS(STATUS_NO_MEMORY, "out of memory"),
    VEK_STATUS(STATUS_INVALID_VIEW_SIZE, "a shared frame buffer has the wrong size"),
    VEK_STATUS(STATUS_ACCESS_DENIED, "this user or program may not do it; see the machine root's permissions"),
    VEK_STATUS(STATUS_BUFFER_TOO_SMALL, "the buffer given is too small"),
    VEK_STATUS(STATUS_OBJECT_NAME_INVALID, "the name is not a valid one"),
    VEK_STATUS(STATUS_OBJECT_NAME_NOT_FOUND,
               "nothing answers at that name: the camera's host (LumoraVistaro) is not running, or this user "
               "may not reach it"),
    VEK_STATUS(STATUS_INSUFFICIENT_RESOURCES, "out of memory or handles"),
    VEK_STATUS(STATUS_NOT_SUPPORTED, "not supported"),
    VEK_STATUS(STATUS_INVALID_PARAMETER_1, "the first value of the request is not valid"),
    VEK_STATUS(STATUS_CANCELLED, "cancelled: the stream or the camera was closed"),
    VEK_STATUS(STATUS_INVALID_DEVICE_STATE, "the camera cannot do this now: its host went away, or it is in the wrong state"),
    VEK_STATUS(STATUS_NOT_FOUND, "the camera has no such pin, property or item"),
    VEK_STATUS(STATUS_PROPSET_NOT_FOUND, "the camera has no such property set"),
    VEK_STATUS(STATUS_NO_MATCH, "the camera offers no format that matches the one asked for"),

    VEK_ERROR(ERROR_SUCCESS, "done"),
    VEK_ERROR(ERROR_INVALID_FUNCTION, "not a request this object takes"),
    VEK_ERROR(ERROR_FILE_NOT_FOUND, "no such file, key or object"),
    VEK_ERROR(ERROR_PATH_NOT_FOUND, "no such folder"),
    VEK_ERROR(ERROR_ACCESS_DENIED, "this user may not do it; see the machine root's permissions"),
    VEK_ERROR(ERROR_INVALID_HANDLE, "the handle is closed or was never opened"),
    VEK_ERROR(ERROR_NOT_ENOUGH_MEMORY, "out of memory"),
    VEK_ERROR(ERROR_INVALID_DATA, "stored data that does not read as what it should be"),
    VEK_ERROR(ERROR_OUTOFMEMORY, "out of memory"),
    VEK_ERROR(ERROR_BAD_COMMAND, "the device cannot take this request now"),
    VEK_ERROR(ERROR_BAD_LENGTH, "a request of the wrong length"),
    VEK_ERROR(ERROR_GEN_FAILURE, "the device does not work"),
    VEK_ERROR(ERROR_NOT_SUPPORTED, "not supported"),
    VEK_ERROR(ERROR_INVALID_PARAMETER, "a value given is not valid"),
    VEK_ERROR(ERROR_INSUFFICIENT_BUFFER, "the buffer given is too small"),
    {CodeKind::Error, platform::com::ERROR_INVALID_NAME, "ERROR_INVALID_NAME", "the name is not a valid one"},
    VEK_ERROR(ERROR_ALREADY_EXISTS, "it exists already"),
    VEK_ERROR(ERROR_MORE_DATA, "the answer is longer than the buffer given for it"),
    VEK_ERROR(ERROR_NO_MORE_ITEMS, "no more items"),
    VEK_ERROR(ERROR_IO_PENDING, "the request is still under way"),
    VEK_ERROR(ERROR_OPERATION_ABORTED, "cancelled"),
    VEK_ERROR(ERROR_SERVICE_REQUEST_TIMEOUT, "the service did not answer the start or control in time; see its log"),
    VEK_ERROR(ERROR_SERVICE_ALREADY_RUNNING, "the service runs already"),
    VEK_ERROR(ERROR_SERVICE_DISABLED, "the service is disabled"),
    VEK_ERROR(ERROR_SERVICE_DOES_NOT_EXIST, "no such service is installed"),
    VEK_ERROR(ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "the service cannot take that control in its present state"),
    VEK_ERROR(ERROR_SERVICE_NOT_ACTIVE, "the service is not running"),
    VEK_ERROR(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "the program is not running under the service supervisor"),
    VEK_ERROR(ERROR_SERVICE_SPECIFIC_ERROR, "the service failed with an error of its own; see its log"),
    VEK_ERROR(ERROR_SERVICE_MARKED_FOR_DELETE, "the service is being removed; it goes once it has stopped"),
    VEK_ERROR(ERROR_SERVICE_EXISTS, "the service is installed already"),
    VEK_ERROR(ERROR_SERVICE_NEVER_STARTED, "the service has never started"),
    VEK_ERROR(ERROR_NOT_FOUND, "not found"),
    VEK_ERROR(RPC_S_SERVER_UNAVAILABLE, "the service supervisor (vek-scm run) is not running on this machine root"),
    VEK_ERROR(ERROR_NO_SYSTEM_RESOURCES, "out of memory or handles"),
    VEK_ERROR(ERROR_TIMEOUT, "it did not happen in time"),
    VEK_ERROR(ERROR_CALL_NOT_IMPLEMENTED, "not implemented on this system"),
    VEK_ERROR(ERROR_SET_NOT_FOUND, "the object has no such property set"),
    // What a network address answers with, before any HTTP status.
    VEK_ERROR(ERROR_WINHTTP_TIMEOUT, "the server did not answer in time"),
    VEK_ERROR(ERROR_WINHTTP_INTERNAL_ERROR, "the network library failed"),
    VEK_ERROR(ERROR_WINHTTP_INVALID_URL, "the address is not a valid one"),
    VEK_ERROR(ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "the address's scheme is neither http nor https"),
    VEK_ERROR(ERROR_WINHTTP_NAME_NOT_RESOLVED, "the server's name is not known (mistyped, or no name service)"),
    VEK_ERROR(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE, "a network request on the wrong kind of handle"),
    VEK_ERROR(ERROR_WINHTTP_INCORRECT_HANDLE_STATE, "a network request in the wrong order"),
    VEK_ERROR(ERROR_WINHTTP_CANNOT_CONNECT, "the server cannot be reached, or nothing listens on its port"),
    VEK_ERROR(ERROR_WINHTTP_CONNECTION_ERROR, "the connection to the server broke off"),
    VEK_ERROR(ERROR_WINHTTP_HEADER_NOT_FOUND, "the server's answer lacks a header"),
    VEK_ERROR(ERROR_WINHTTP_REDIRECT_FAILED, "the server sent it on to an address that cannot be followed"),
    VEK_ERROR(ERROR_WINHTTP_SECURE_FAILURE, "the server's certificate is not trusted, or the secure connection failed"),

    VEK_HRESULT(E_UNEXPECTED, "an unexpected failure"),
    VEK_HRESULT(E_NOTIMPL, "not implemented"),
    VEK_HRESULT(E_NOINTERFACE, "the object does not offer that interface"),
    VEK_HRESULT(E_POINTER, "a pointer that is null"),
    VEK_HRESULT(E_ABORT, "the operation was stopped"),
    VEK_HRESULT(E_FAIL, "an unspecified failure"),
    VEK_HRESULT(E_PENDING, "the data is not there yet"),
    VEK_HRESULT(CLASS_E_NOAGGREGATION, "the class cannot be part of another object"),
    VEK_HRESULT(CLASS_E_CLASSNOTAVAILABLE, "the library does not offer that class"),
    VEK_HRESULT(REGDB_E_CLASSNOTREG, "no such class is registered (a GStreamer element may be missing)"),
    VEK_HRESULT(VFW_E_INVALIDMEDIATYPE, "the media type is not valid"),
    VEK_HRESULT(VFW_E_NO_ACCEPTABLE_TYPES, "the two ends of a connection share no media type"),
    VEK_HRESULT(VFW_E_NOT_CONNECTED, "the pin is not connected"),
    VEK_HRESULT(VFW_E_RUNTIME_ERROR, "the playback or capture pipeline failed while running"),
    VEK_HRESULT(VFW_E_CANNOT_CONNECT, "no way was found to connect the pins"),
    VEK_HRESULT(VFW_E_CANNOT_RENDER, "no way was found to show the stream"),
    VEK_HRESULT(VFW_E_TYPE_NOT_ACCEPTED, "the media type was not accepted"),
    VEK_HRESULT(VFW_E_WRONG_STATE, "the graph is in the wrong state for this"),
    VEK_HRESULT(VFW_E_UNKNOWN_FILE_TYPE, "the file is not a movie of a known kind"),
    VEK_HRESULT(VFW_E_UNSUPPORTED_STREAM, "the file has no stream this system can decode"),
    VEK_HRESULT(VFW_E_INVALID_DIRECTION, "a pin of the wrong direction"),
    VEK_HRESULT(VFW_E_ALREADY_CONNECTED, "the pin is connected already"),
    VEK_HRESULT(VFW_E_NO_ALLOCATOR, "the pin has no buffer allocator"),
    VEK_HRESULT(VFW_E_BUFFER_OVERFLOW, "a frame is larger than its buffer"),
    VEK_HRESULT(VFW_E_BADALIGN, "a buffer alignment that is not valid"),
    VEK_HRESULT(VFW_E_ALREADY_COMMITTED, "the buffers are committed already"),
    VEK_HRESULT(VFW_E_BUFFERS_OUTSTANDING, "buffers are still in use"),
    VEK_HRESULT(VFW_E_NOT_COMMITTED, "the buffers are not committed: the stream is not running"),
    VEK_HRESULT(VFW_E_SIZENOTSET, "the buffer size is not set"),
    VEK_HRESULT(VFW_E_NO_CLOCK, "the graph has no clock"),
    {CodeKind::HResult, 0x80040216u, "VFW_E_NOT_FOUND", "no such filter or pin"},
    VEK_HRESULT(VFW_E_NOT_STOPPED, "the graph must be stopped for this"),
    VEK_HRESULT(VFW_E_START_TIME_AFTER_END, "a start time after the end"),
    VEK_HRESULT(VFW_E_SAMPLE_REJECTED, "a frame was refused: the stream is not running"),
    VEK_HRESULT(VFW_E_SAMPLE_REJECTED_EOS, "a frame was refused after the end of the stream"),
    VEK_HRESULT(VFW_E_TIMEOUT, "it did not happen in time"),
    VEK_HRESULT(VFW_E_DUPLICATE_NAME, "a filter of that name is in the graph already"),
    VEK_HRESULT(VFW_E_SAMPLE_TIME_NOT_SET, "a frame has no time"),
    VEK_HRESULT(VFW_E_MEDIA_TIME_NOT_SET, "a frame has no media time"),
    VEK_HRESULT(VFW_E_CIRCULAR_GRAPH, "the connection would make a loop in the graph"),
    VEK_HRESULT(VFW_E_NOT_IN_GRAPH, "the filter is not in a graph"),
    VEK_HRESULT(VFW_E_NO_TRANSPORT, "the pin cannot exchange frames with its peer"),
    VEK_HRESULT(VFW_E_DVD_INVALIDDOMAIN, "the DVD cannot do this in its present state"),

    // The media layer's codes.
    VEK_HRESULT(MF_E_PLATFORM_NOT_INITIALIZED, "the media layer was not started"),
    VEK_HRESULT(MF_E_BUFFERTOOSMALL, "the buffer given is too small"),
    VEK_HRESULT(MF_E_INVALIDREQUEST, "the request is not valid in the present state"),
    VEK_HRESULT(MF_E_INVALIDSTREAMNUMBER, "no such stream"),
    VEK_HRESULT(MF_E_INVALIDMEDIATYPE, "the media type is not valid"),
    VEK_HRESULT(MF_E_NOTACCEPTING, "the object takes no input now"),
    VEK_HRESULT(MF_E_NOT_INITIALIZED, "the object was not set up"),
    VEK_HRESULT(MF_E_NO_MORE_TYPES, "no more media types"),
    VEK_HRESULT(MF_E_UNSUPPORTED_SERVICE, "the object does not offer that service"),
    VEK_HRESULT(MF_E_UNEXPECTED, "an unexpected failure of the media layer"),
    VEK_HRESULT(MF_E_INVALIDTYPE, "a value of the wrong type"),
    VEK_HRESULT(MF_E_INVALID_FILE_FORMAT, "the file is damaged or not of the kind its name says"),
    VEK_HRESULT(MF_E_INVALIDINDEX, "an index out of range"),
    VEK_HRESULT(MF_E_INVALID_TIMESTAMP, "a time that is not valid"),
    VEK_HRESULT(MF_E_UNSUPPORTED_SCHEME, "the address's scheme is not one the media layer opens"),
    VEK_HRESULT(MF_E_UNSUPPORTED_BYTESTREAM_TYPE, "the file is not a movie of a kind the media layer reads"),
    VEK_HRESULT(MF_E_UNSUPPORTED_TIME_FORMAT, "a time format the object does not use"),
    VEK_HRESULT(MF_E_NO_SAMPLE_TIMESTAMP, "a frame has no time"),
    VEK_HRESULT(MF_E_NO_SAMPLE_DURATION, "a frame has no duration"),
    VEK_HRESULT(MF_E_INVALID_STREAM_DATA, "the movie's data is damaged"),
    VEK_HRESULT(MF_E_UNSUPPORTED_RATE, "a playback rate the movie does not play at"),
    VEK_HRESULT(MF_E_THINNING_UNSUPPORTED, "the movie cannot skip frames"),
    VEK_HRESULT(MF_E_REVERSE_UNSUPPORTED, "the movie cannot play backwards"),
    VEK_HRESULT(MF_E_UNSUPPORTED_RATE_TRANSITION, "that change of playback rate is not possible now"),
    VEK_HRESULT(MF_E_NOT_FOUND, "not found"),
    VEK_HRESULT(MF_E_NOT_AVAILABLE, "not available"),
    VEK_HRESULT(MF_E_NO_CLOCK, "the session has no clock"),
    VEK_HRESULT(MF_E_MULTIPLE_BEGIN, "a second wait for the same event"),
    VEK_HRESULT(MF_E_MULTIPLE_SUBSCRIBERS, "a second listener where one is allowed"),
    VEK_HRESULT(MF_E_TIMER_ORPHANED, "a timer whose owner has gone"),
    VEK_HRESULT(MF_E_STATE_TRANSITION_PENDING, "a change of state is still under way"),
    VEK_HRESULT(MF_E_UNSUPPORTED_STATE_TRANSITION, "that change of state is not possible"),
    VEK_HRESULT(MF_E_UNRECOVERABLE_ERROR_OCCURRED, "the session failed for good; open the movie again"),
    VEK_HRESULT(MF_E_BAD_STARTUP_VERSION, "the media layer is of another version"),
    VEK_HRESULT(MF_E_ATTRIBUTENOTFOUND, "the object has no such attribute"),
    VEK_HRESULT(MF_E_OPERATION_CANCELLED, "cancelled"),
    VEK_HRESULT(MF_E_INVALID_WORKQUEUE, "no such work queue"),
    VEK_HRESULT(MF_E_OUT_OF_RANGE, "a value out of range"),
    VEK_HRESULT(MF_E_NO_EVENTS_AVAILABLE, "no event is waiting"),
    VEK_HRESULT(MF_E_INVALID_STATE_TRANSITION, "the session cannot change to that state now"),
    VEK_HRESULT(MF_E_END_OF_STREAM, "the end of the stream"),
    VEK_HRESULT(MF_E_SHUTDOWN, "the object was shut down"),
    VEK_HRESULT(MF_E_NO_DURATION, "the movie has no duration"),
    VEK_HRESULT(MF_E_INVALID_FORMAT, "a format that is not valid"),
    VEK_HRESULT(MF_E_UNSUPPORTED_FORMAT, "a format the object does not take"),
    VEK_HRESULT(MF_E_STREAMSINK_REMOVED, "the output stream was removed"),
    VEK_HRESULT(MF_E_STREAMSINKS_FIXED, "the output's streams cannot be added or removed"),
    VEK_HRESULT(MF_E_STREAMSINK_EXISTS, "the output has that stream already"),
    VEK_HRESULT(MF_E_SINK_ALREADYSTOPPED, "the output is stopped already"),
    VEK_HRESULT(MF_E_NET_UNREACHABLE, "the server cannot be reached, or it refused the address"),
    VEK_HRESULT(MF_E_AUDIO_PLAYBACK_DEVICE_IN_USE, "the sound device is in use"),
    VEK_HRESULT(MF_E_AUDIO_PLAYBACK_DEVICE_INVALIDATED, "the sound device went away"),
    VEK_HRESULT(MF_E_NO_AUDIO_PLAYBACK_DEVICE, "there is no sound device to play on"),
    VEK_HRESULT(MF_E_TOPO_INVALID_OPTIONAL_NODE, "an optional part of the playback plan is not valid"),
    VEK_HRESULT(MF_E_TOPO_CANNOT_FIND_DECRYPTOR, "the movie is enciphered and nothing here can decipher it"),
    VEK_HRESULT(MF_E_TOPO_CODEC_NOT_FOUND, "no decoder for the movie's picture or sound is installed"),
    VEK_HRESULT(MF_E_TOPO_CANNOT_CONNECT, "the movie's streams cannot be connected to their decoders"),
    VEK_HRESULT(MF_E_TOPO_UNSUPPORTED, "the playback plan cannot be carried out"),
    VEK_HRESULT(MF_E_TOPO_MISSING_PRESENTATION_DESCRIPTOR, "the playback plan lacks the movie's description"),
    VEK_HRESULT(MF_E_TOPO_MISSING_STREAM_DESCRIPTOR, "the playback plan lacks a stream's description"),
    VEK_HRESULT(MF_E_TOPO_STREAM_DESCRIPTOR_NOT_SELECTED, "a stream of the plan is not selected"),
    VEK_HRESULT(MF_E_TOPO_MISSING_SOURCE, "the playback plan lacks its source"),
    VEK_HRESULT(MF_E_TRANSFORM_TYPE_NOT_SET, "a decoder's stream type is not set yet"),
    VEK_HRESULT(MF_E_CLOCK_NO_TIME_SOURCE, "the clock has no time source"),
    VEK_HRESULT(MF_E_CLOCK_STATE_ALREADY_SET, "the clock is in that state already"),

    // The Windows Media reader's codes.
    VEK_HRESULT(NS_E_UNRECOGNIZED_STREAM_TYPE, "nothing in the file can be played"),
    VEK_HRESULT(NS_E_INVALID_REQUEST, "the request is not valid in the reader's present state"),
    VEK_HRESULT(NS_E_INVALID_DATA, "the file's data is damaged"),
    VEK_HRESULT(NS_E_INVALID_INPUT_FORMAT, "the file is of no movie container the reader plays"),
    VEK_HRESULT(NS_E_INVALID_OUTPUT_FORMAT, "an output format the reader does not make"),
    VEK_HRESULT(NS_E_UNSUPPORTED_PROPERTY, "a property the reader does not have"),

    // The service's installation (the installer and --uninstall report them).
    {CodeKind::HResult, lumora::ecServiceProgramPath, "ecServiceProgramPath", "the service program's own path cannot be read"},
    {CodeKind::HResult, lumora::ecServiceManagerOpen, "ecServiceManagerOpen",
     "the service supervisor cannot be reached (is vek-scm running on this machine root?)"},
    {CodeKind::HResult, lumora::ecServiceCreate, "ecServiceCreate", "the camera service cannot be installed"},
    {CodeKind::HResult, lumora::ecServiceConfigure, "ecServiceConfigure",
     "the camera service's failure actions or description cannot be set"},
    {CodeKind::HResult, lumora::ecServiceOpen, "ecServiceOpen", "the camera service cannot be opened (is it installed?)"},
    {CodeKind::HResult, lumora::ecServiceStop, "ecServiceStop", "the camera service refused to stop"},
    {CodeKind::HResult, lumora::ecServiceStillRunning, "ecServiceStillRunning",
     "the camera service did not stop, or its process did not end, in time"},
    {CodeKind::HResult, lumora::ecServiceDelete, "ecServiceDelete", "the camera service cannot be removed"},
};

#undef VEK_STATUS
#undef VEK_ERROR
#undef VEK_HRESULT

// An HRESULT of facility 7 (FACILITY_WIN32) with the failure bit: the system error in its low word.
constexpr bool WrapsSystemError(uint32_t inCode) { return (inCode & 0xFFFF0000u) == 0x80070000u; }

std::string Describe(const CodeName* inRow, const char* inCodeText) {
  if (inRow == nullptr) return std::string(inCodeText) + " (no description known)";
  return std::string(inRow->mName) + " (" + inCodeText + ": " + inRow->mMeaning + ")";
}

}  // namespace

const CodeName* FindCodeName(CodeKind inKind, uint32_t inCode) {
  for (const CodeName& row : kCodeNames) {
    if (row.mKind == inKind && row.mCode == inCode) return &row;
  }
  return nullptr;
}

std::string DescribeStatus(int32_t inStatus) {
  const uint32_t code = static_cast<uint32_t>(inStatus);
  char text[64];
  std::snprintf(text, sizeof text, "status 0x%08X", code);
  const char* hex = text + 7;
  if (const CodeName* row = FindCodeName(CodeKind::Status, code)) return Describe(row, hex);
  if (const CodeName* row = FindCodeName(CodeKind::HResult, code)) return Describe(row, hex);
  if (WrapsSystemError(code)) {
    const uint32_t error = code & 0xFFFFu;
    const CodeName* row = FindCodeName(CodeKind::Error, error);
    std::snprintf(text, sizeof text, "0x%08X, error %u", code, error);
    const std::string name = "HRESULT_FROM_WIN32(" + (row != nullptr ? std::string(row->mName) : "error " + std::to_string(error)) + ")";
    return name + " (" + text + ": " + (row != nullptr ? row->mMeaning : "no description known") + ")";
  }
  // The status an HTTP server answered.
  if ((code & 0xFFFF0000u) == 0x80190000u) {
    std::snprintf(text, sizeof text, "0x%08X", code);
    return "HTTP_E_STATUS (" + std::string(text) + ": the server answered HTTP " + std::to_string(code & 0xFFFFu) + ")";
  }
  if (const SourceStatusText* row = FindSourceStatusText(code))
    return std::string(row->mName) + " (" + hex + ": " + row->mMeaning + ")";
  return Describe(nullptr, text);
}

std::string DescribeError(uint32_t inError) {
  char text[32];
  std::snprintf(text, sizeof text, "error %u", inError);
  return Describe(FindCodeName(CodeKind::Error, inError), text);
}

}  // namespace lumora::tools
