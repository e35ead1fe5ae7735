// The installation manager's guard against crashes: a fault (a bad memory access, an illegal
// instruction, an arithmetic fault, an abort from an unhandled exception) writes a text dump of the
// process to "C:\MiniDump.dmp" and ends the process at once with exit code -1. The dump holds the
// signal and its address, the thread, the registers, the backtrace and the memory mappings; the
// mappings of a library that no frame of the backtrace lies in are left out, each such library
// named on the standard output as it is.
//
// The handler runs on a stack of its own, so a stack overflow is caught too, and calls only what a
// signal handler may call. The dump is written elevated into a shared folder: a file or link in its
// place is removed first and the new file made exclusively, never through a link.
#pragma once

namespace vek {

// Prepares the dump's path and installs the handlers; once per process.
void InstallCrashGuard();

}  // namespace vek
