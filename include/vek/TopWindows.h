// The top-level windows worth capturing, how well two window descriptions match, and the names of
// processes and of the computer.
#pragma once

#include "vek/MBString.h"
#include "vek/WindowDescription.h"

#include <cstdint>
#include <vector>

namespace vek {

// 5 same class, title and handle; 4 same class and title; 3 same class and handle; 2 same class;
// 1 same title only; 0 otherwise. Texts compare without regard to case.
int WindowMatch(const WindowDescription& inA, const WindowDescription& inB);

// Visible top-level windows with a title and a client area more than 100 wide and 40 high, topmost
// first, the desktop left out.
std::vector<WindowDescription> EnumerateTopWindows();

// The executable file name (no folder) of a running process; empty when there is no such process.
MBString GetProcessExeName(uint32_t inProcessId);

// The computer's fully qualified DNS name, else its DNS host name, else empty.
MBString GetComputerName();

}  // namespace vek
