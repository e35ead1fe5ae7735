#include "tools/status-names/StatusNames.h"

#include "platform/com/HResult.h"
#include "platform/com/NtStatus.h"
#include "platform/dshow/DShowCodes.h"
#include "platform/scm/ScmTypes.h"
#include "unit_webcam_service/service/SourceStatusTexts.h"

#include <cstdio>

namespace lumora::tools {

namespace {

using namespace platform::com;
using namespace platform::scm;
using namespace platform::dshow;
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
