// HRESULT, the Win32 error codes the system uses, and the conversion between them.
#pragma once

#include "platform/wintypes/WinTypes.h"

namespace platform::com {

using HRESULT = int32_t;

constexpr bool SUCCEEDED(HRESULT inResult) { return inResult >= 0; }
constexpr bool FAILED(HRESULT inResult) { return inResult < 0; }

// Spelled as unsigned literals, as everyone quotes them, and stored as the signed HRESULT.
constexpr HRESULT MakeHResult(uint32_t inBits) { return static_cast<HRESULT>(inBits); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHResult(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
inline constexpr HRESULT E_PENDING = MakeHResult(0x8000000A);
inline constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005);
inline constexpr HRESULT E_HANDLE = MakeHResult(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);

// Class objects and COM start-up.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0);
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeHResult(0x80010106);

// Value conversion.
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000A);

// DirectShow results the graph code tests for.
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = MakeHResult(0x8004020F);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = MakeHResult(0x80040210);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = MakeHResult(0x80040211);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED = MakeHResult(0x8004022B);
inline constexpr HRESULT VFW_E_DVD_INVALIDDOMAIN = MakeHResult(0x80040277);
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = MakeHResult(0x00040237);

// Win32 error codes (what GetLastError and the registry functions return).
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_BAD_FORMAT = 11;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_BAD_COMMAND = 22;
inline constexpr DWORD ERROR_BAD_LENGTH = 24;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_BADDB = 1009;               // a hive file that is not a registry database
inline constexpr DWORD ERROR_CANTOPEN = 1011;
inline constexpr DWORD ERROR_REGISTRY_CORRUPT = 1015;    // a damaged hive database
inline constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;         // the handle's key was deleted meanwhile
inline constexpr DWORD ERROR_SERVICE_SPECIFIC_ERROR = 1066;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
inline constexpr DWORD ERROR_NO_MATCH = 1169;
inline constexpr DWORD ERROR_SET_NOT_FOUND = 1170;
inline constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_DATATYPE_MISMATCH = 1629;
inline constexpr DWORD ERROR_UNSUPPORTED_TYPE = 1630;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
// Setup-API codes carry the customer bit.
inline constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020B;
inline constexpr DWORD ERROR_IN_WOW64 = 0xE0000235;

inline constexpr DWORD FACILITY_WIN32 = 7;

// A Win32 error as an HRESULT: 0 stays S_OK, values that already look like HRESULTs (negative as
// signed) pass unchanged, everything else gets the Win32 facility and the failure bit.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD inError) {
  return static_cast<HRESULT>(inError) <= 0
             ? static_cast<HRESULT>(inError)
             : MakeHResult((inError & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// An HTTP status a server answered, as the HTTP client reports it: the HTTP facility and the
// status as the code (HTTP_E_STATUS_NOT_FOUND is 0x80190194).
inline constexpr DWORD FACILITY_HTTP = 25;
constexpr HRESULT HResultOfHttpStatus(int inStatus) {
  return MakeHResult((static_cast<uint32_t>(inStatus) & 0xFFFFu) | (FACILITY_HTTP << 16) | 0x80000000u);
}

constexpr DWORD HRESULT_FACILITY(HRESULT inResult) {
  return (static_cast<uint32_t>(inResult) >> 16) & 0x1FFFu;
}
constexpr DWORD HRESULT_CODE(HRESULT inResult) { return static_cast<uint32_t>(inResult) & 0xFFFFu; }

static_assert(HRESULT_FROM_WIN32(ERROR_MORE_DATA) == MakeHResult(0x800700EA));
static_assert(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY) == MakeHResult(0x80070008));
static_assert(HResultOfHttpStatus(404) == MakeHResult(0x80190194));

}  // namespace platform::com
