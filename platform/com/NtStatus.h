// NTSTATUS, the kernel's result codes that the driver and its property sets speak, and the mapping
// to Win32 errors and HRESULTs that the kernel-streaming proxy applies for user-mode callers.
#pragma once

#include "platform/wintypes/HResult.h"

namespace platform::com {

using NTSTATUS = int32_t;

constexpr NTSTATUS MakeNtStatus(uint32_t inBits) { return static_cast<NTSTATUS>(inBits); }
constexpr bool NT_SUCCESS(NTSTATUS inStatus) { return inStatus >= 0; }

inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_PENDING = 0x103;
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = MakeNtStatus(0x80000005);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = MakeNtStatus(0xC0000001);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = MakeNtStatus(0xC0000002);
inline constexpr NTSTATUS STATUS_INFO_LENGTH_MISMATCH = MakeNtStatus(0xC0000004);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = MakeNtStatus(0xC0000008);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = MakeNtStatus(0xC000000D);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = MakeNtStatus(0xC0000010);
inline constexpr NTSTATUS STATUS_NO_MEMORY = MakeNtStatus(0xC0000017);
inline constexpr NTSTATUS STATUS_INVALID_VIEW_SIZE = MakeNtStatus(0xC000001F);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = MakeNtStatus(0xC0000022);
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = MakeNtStatus(0xC0000023);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = MakeNtStatus(0xC0000033);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = MakeNtStatus(0xC0000034);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = MakeNtStatus(0xC000009A);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = MakeNtStatus(0xC00000BB);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER_1 = MakeNtStatus(0xC00000EF);
inline constexpr NTSTATUS STATUS_CANCELLED = MakeNtStatus(0xC0000120);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = MakeNtStatus(0xC0000184);
inline constexpr NTSTATUS STATUS_NOT_FOUND = MakeNtStatus(0xC0000225);
inline constexpr NTSTATUS STATUS_PROPSET_NOT_FOUND = MakeNtStatus(0xC0000230);
inline constexpr NTSTATUS STATUS_NO_MATCH = MakeNtStatus(0xC0000272);

// The Win32 error a user-mode caller sees for a driver's status. Success (and informational
// codes) map to ERROR_SUCCESS, except STATUS_PENDING (ERROR_IO_PENDING); a code without an entry
// maps to ERROR_GEN_FAILURE (the "device does not work" answer).
DWORD Win32ErrorFromNtStatus(NTSTATUS inStatus);

// HRESULT_FROM_WIN32 of the mapped error; S_OK for success.
HRESULT HResultFromNtStatus(NTSTATUS inStatus);

}  // namespace platform::com
