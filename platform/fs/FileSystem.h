// File and folder calls on Windows-form paths (UTF-8). Each maps its path through ToNativePath and
// answers as the Windows call it stands for: true or a handle on success, false or null with a
// Windows error code in LastError() on failure.
#pragma once

#include "platform/wintypes/WinTypes.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform::fs {

using com::DWORD;

inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_DIRECTORY = 267;

// The Windows error code of an errno value.
DWORD Win32ErrorFromErrno(int inErrno);

// The error code of the last failed call of this layer on this thread.
DWORD LastError();
void SetLastError(DWORD inError);

// File attributes, as far as they exist here.
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Hidden is the extended attribute "user.hidden" set to "1" (there is no attribute bit on Linux);
// names starting with "." count as hidden too, as file managers show them.
DWORD GetFileAttributes(std::string_view inPath);
// Only the hidden bit can be changed; the read-only bit follows the owner's write permission.
bool SetFileAttributes(std::string_view inPath, DWORD inAttributes);

// The process's current directory in Windows form. Fails (empty, ERROR_INSUFFICIENT_BUFFER) when
// it takes inMaxUnits UTF-16 code units or more with its terminator.
std::string GetCurrentDirectory(size_t inMaxUnits);
bool SetCurrentDirectory(std::string_view inPath);

// True when the path exists and is a folder (symbolic links are followed).
bool IsDirectory(std::string_view inPath);

// The POSIX form of a Windows-form path, found the way Windows file systems find it, ignoring case:
// each part that does not exist as written takes the name of the entry of its folder that differs
// from it only in ASCII case (the first in byte order when several do); from the first part that
// matches nothing, the rest is kept as written. The empty text stays empty.
std::string NativePathIgnoringCase(std::string_view inPath);

// A new folder with default permissions; fails when it exists already (ERROR_ALREADY_EXISTS).
bool CreateDirectory(std::string_view inPath);
bool DeleteFile(std::string_view inPath);
// RemoveDirectoryW: an empty folder only; a link is not followed (ERROR_DIRECTORY).
bool RemoveDirectory(std::string_view inPath);
// True when the path itself is a symbolic link (a reparse point on Windows).
bool IsSymbolicLink(std::string_view inPath);

inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
// CreateFileW for reading and writing, no sharing, opening an existing file. Linux has no share
// modes: the open is refused (ERROR_SHARING_VIOLATION) while another process holds the file open,
// as its descriptors under /proc show (all processes for root, the caller's own otherwise). A
// descriptor, or -1.
int OpenExclusive(std::string_view inPath);

// True when a file that would open for reading is at the path (links followed): what OpenFile
// refuses (a folder, FIFO or socket) is none. Asked without opening, so a FIFO answers at once.
bool FileExists(std::string_view inPath);

// fopen with the runtime library's mode text ("r", "wb", "rb+", "rt", ...). A folder never opens
// as a file (ERROR_ACCESS_DENIED, as on Windows), nor does a FIFO or socket: the open never waits.
// Descriptors are not inherited by children.
FILE* OpenFile(std::string_view inPath, const char* inMode);

// A file opened for reading only (GENERIC_READ, OPEN_EXISTING): a descriptor, or -1. Refuses what
// OpenFile refuses, without waiting.
int OpenForReading(std::string_view inPath);
// ReadFile: false with LastError() on a read error; 0 bytes read at the end.
bool ReadFile(int inFd, void* outBuffer, DWORD inSize, DWORD& outRead);
// SetFilePointer from the start of the file; false on failure.
bool SetFilePosition(int inFd, int64_t inPosition);
bool GetFilePosition(int inFd, int64_t& outPosition);
bool GetFileSize(int inFd, int64_t& outSize);
void CloseFile(int inFd);

}  // namespace platform::fs
