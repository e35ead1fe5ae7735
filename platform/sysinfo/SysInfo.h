// Process snapshots and the computer's name, in the shape of the Tool Help and GetComputerNameExW
// calls.
//
// A snapshot lists the processes of /proc at the moment it is taken (thread ids are not
// processes). An entry's executable name is the file name of /proc/<id>/exe; where that link may
// not be read (another user's process), the file name of the first command-line word when it
// starts with the task name; else the task name itself (at most 15 bytes; kernel threads).
//
// Names: the DNS host name is the host name up to its first dot; the fully qualified name is the
// host name when it holds a dot, else the dotted canonical name /etc/hosts gives it, else the host
// name alone (as a machine without a DNS suffix reports it). No name server is asked.
#pragma once

#include "platform/wintypes/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::sysinfo {

using com::BOOL;
using com::DWORD;

inline constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;

inline constexpr size_t MAX_PATH = 260;

struct PROCESSENTRY32W {
  DWORD dwSize = sizeof(PROCESSENTRY32W);
  DWORD th32ProcessID = 0;
  DWORD th32ParentProcessID = 0;
  char16_t szExeFile[MAX_PATH] = {};  // the file name, cut to 259 units
};

class Snapshot;
using SnapshotHandle = Snapshot*;

// A snapshot of the processes (inFlags must hold TH32CS_SNAPPROCESS); null on failure. Free it with
// CloseSnapshot.
SnapshotHandle CreateToolhelp32Snapshot(DWORD inFlags, DWORD inProcessId);
// The first and the next entry; FALSE (ERROR_NO_MORE_FILES) after the last one, or for a dwSize
// other than this structure's.
BOOL Process32FirstW(SnapshotHandle inSnapshot, PROCESSENTRY32W* ioEntry);
BOOL Process32NextW(SnapshotHandle inSnapshot, PROCESSENTRY32W* ioEntry);
BOOL CloseSnapshot(SnapshotHandle inSnapshot);

enum COMPUTER_NAME_FORMAT {
  ComputerNameNetBIOS = 0,
  ComputerNameDnsHostname = 1,
  ComputerNameDnsDomain = 2,
  ComputerNameDnsFullyQualified = 3,
};

// The name in UTF-16: ioSize holds the buffer's units; on success the name's length without the
// ending 0, on ERROR_MORE_DATA the units needed with it. FALSE with the error for a format other
// than the host name and the fully qualified name.
BOOL GetComputerNameExW(COMPUTER_NAME_FORMAT inFormat, char16_t* outBuffer, DWORD* ioSize);

// The error of the last failed call of this layer on this thread.
DWORD GetLastError();

}  // namespace platform::sysinfo
