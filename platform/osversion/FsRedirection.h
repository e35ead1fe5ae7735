// The WOW64 file-system redirection switch of kernel32 (Wow64DisableWow64FsRedirection and
// Wow64RevertWow64FsRedirection), looked up at run time as 32-bit programs do. The stand-in machine
// keeps one system folder for every program, so nothing is ever redirected: the lookups find the
// functions on a machine whose facts offer IsWow64Process (the same kernel generation), and
// switching off then succeeds and changes no path.
#pragma once

namespace platform::osversion {

using Wow64DisableFunction = bool (*)(void** outOldValue);
using Wow64RevertFunction = bool (*)(void* inOldValue);

// Null when the machine's kernel32 lacks them.
Wow64DisableFunction LookupWow64DisableWow64FsRedirection();
Wow64RevertFunction LookupWow64RevertWow64FsRedirection();

}  // namespace platform::osversion
