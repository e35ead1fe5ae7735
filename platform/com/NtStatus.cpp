#include "platform/com/NtStatus.h"

namespace platform::com {

namespace {

struct StatusMapping {
  NTSTATUS status;
  DWORD error;
};

// The codes the drivers of this system return; anything else is a generic failure.
constexpr StatusMapping kMappings[] = {
    {STATUS_PENDING, ERROR_IO_PENDING},
    {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
    {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
    {STATUS_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION},
    {STATUS_INFO_LENGTH_MISMATCH, ERROR_BAD_LENGTH},
    {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
    {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
    {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
    {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
    {STATUS_INVALID_VIEW_SIZE, ERROR_ACCESS_DENIED},
    {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
    {STATUS_OBJECT_NAME_INVALID, ERROR_INVALID_NAME},
    {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    {STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES},
    {STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
    {STATUS_INVALID_PARAMETER_1, ERROR_INVALID_PARAMETER},
    {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
    {STATUS_INVALID_DEVICE_STATE, ERROR_BAD_COMMAND},
    {STATUS_NOT_FOUND, ERROR_NOT_FOUND},
    {STATUS_PROPSET_NOT_FOUND, ERROR_SET_NOT_FOUND},
    {STATUS_NO_MATCH, ERROR_NO_MATCH},
};

}  // namespace

DWORD Win32ErrorFromNtStatus(NTSTATUS inStatus) {
  for (const StatusMapping& mapping : kMappings) {
    if (mapping.status == inStatus) return mapping.error;
  }
  // Success and informational codes carry no error; warnings and errors without an entry do.
  if (static_cast<uint32_t>(inStatus) < 0x80000000u) return ERROR_SUCCESS;
  return ERROR_GEN_FAILURE;
}

HRESULT HResultFromNtStatus(NTSTATUS inStatus) {
  return HRESULT_FROM_WIN32(Win32ErrorFromNtStatus(inStatus));
}

}  // namespace platform::com
