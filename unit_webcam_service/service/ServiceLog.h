// The service's own log: the events a person looking after the service reads (what was opened,
// what failed and why, which card went up). Unlike debug output it is always written.
#pragma once

namespace lumora {

// printf-style; standard error is the log (the service manager keeps it), and a listening debug
// channel sees the line too.
void LogServiceEvent(const char* inFormat, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lumora
