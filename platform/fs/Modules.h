// Loaded modules (the executable and its shared objects) as GetModuleHandle, GetModuleHandleEx
// and GetModuleFileName see them. A module handle is the address at which the module is mapped.
#pragma once

#include <string>
#include <string_view>

namespace platform::fs {

using HMODULE = void*;

// The module that holds an address; null when none does.
HMODULE ModuleOfAddress(const void* inAddress);

// The loaded module of a name: the empty name is the executable. A name matches a module's file
// name ignoring ASCII case, with or without the "lib" prefix and the ".so" suffix (and any version
// after it), or with a Windows ".dll" or ".exe" suffix in place of them; a name with a folder must
// match the module's full path. Null when no such module is loaded.
HMODULE ModuleByName(std::string_view inName);

// The executable's handle.
HMODULE ExecutableModule();

// The full file name of a module in Windows form ("\usr\lib\x.so"); null means the executable.
// Empty when no module has that handle. Fails (empty, ERROR_INSUFFICIENT_BUFFER) when the name
// takes inMaxUnits UTF-16 code units or more with its terminator.
std::string ModuleFileName(HMODULE inModule, size_t inMaxUnits);

}  // namespace platform::fs
