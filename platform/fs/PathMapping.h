// Windows-form paths on a POSIX file system. The system keeps its paths in Windows form
// (backslashes, drive letters, UNC names); every operating-system call maps them here:
// - a rooted path ("\tmp\x", or "/tmp/x") is a POSIX absolute path and passes through;
// - a drive path ("C:\x") lives under the machine root, in <root>/drives/<letter>/x;
// - a UNC path ("\\srv\share\x") lives under the machine root, in <root>/unc/srv/share/x;
// - a relative path stays relative to the current directory.
// Backslashes become "/"; a backslash can therefore not be part of a file name here.
#pragma once

#include <string>
#include <string_view>

namespace platform::fs {

// The POSIX form of a Windows-form path (UTF-8 in, UTF-8 out). Drive C, the system drive, always
// exists: its folder is created on first use. The empty text stays empty.
std::string ToNativePath(std::string_view inWindowsPath);

// The Windows form of a POSIX path: folders under the machine root's drives and UNC areas get
// their drive or UNC form back, every other path keeps its text with "\" as separator.
std::string ToWindowsPath(std::string_view inNativePath);

// True for "X:" followed by nothing, "\" or "/".
bool IsDrivePath(std::string_view inWindowsPath);

// Number of UTF-16 code units of a UTF-8 text (four-byte sequences take two): the length a
// Windows call measures its buffers in.
size_t Utf16Length(std::string_view inText);

// The name a module or program is known by, from its file name: lower-cased, without a "lib"
// prefix, a ".so" suffix (and any version after it) or a Windows ".dll" or ".exe" suffix.
// "libVekResource.so.1", "VekResource.dll" and "vekresource" all give "vekresource".
std::string BareModuleName(std::string_view inFileName);

}  // namespace platform::fs
