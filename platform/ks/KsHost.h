// The kernel-streaming host: the user-space stand-in for the streaming class driver. It loads a
// driver (its DriverEntry registers a device descriptor), adds the device, and serves it: every
// connection to its Unix socket under the machine root is one opening of the device and gets one
// filter; the end of the connection, or the death of the peer, closes the opening's pins and
// filter as an orderly close does. The same host serves in-process openings over a loopback
// connection (tests). While it runs, its device record lies under the machine root; the record
// lists the property pages that the driver's registration names (REG_MULTI_SZ "PropertyPages" of
// class ids under HKLM\SYSTEM\CurrentControlSet\Services\Vek, the driver's key).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ks/KsFramework.h"

namespace platform::ks {

struct KsHostConfig {
  // Short name of the device: its socket is <root>/ks/<name>.sock, its device record has the id
  // "ks-<name>". Letters, digits, "-" and "_" only.
  std::string name = "camera";
  // What the device's installation would register for it (UTF-8; no line breaks). The record's
  // categories are those of the first filter descriptor.
  std::string friendlyName;
  std::string devicePath;
  std::string description;
  // The class that opens the device: the filter proxy unless a device names another (GUID_NULL
  // writes no class).
  CLSID clsid = CLSID_Proxy;
  // The name prefix of the named sections the device's clients make for it ("Global\\X" form),
  // or empty: a host that starts removes those of them that no process holds any more (their
  // makers died), with the socket and the record a host that died left.
  std::string clientSectionPrefix;
  // The reference clock given to pins whose client supplies one, in 100-ns units; by default the
  // monotonic clock.
  std::function<LONGLONG()> clock;

  // What openers can make the host hold. A connection beyond maxConnections is answered
  // STATUS_INSUFFICIENT_RESOURCES and closed; so is a buffer or an event an opening queues or
  // enables beyond its limit, and memory given for more buffer ids than maxQueuedBuffers. A
  // message (either way) that has started and has not ended within messageDeadlineMs ends its
  // connection, at most a quarter of the deadline (and a second) later (watched only while the
  // host listens: Start).
  int maxConnections = 64;
  // Of those, what one user other than the host's own user and root may hold at once, and how
  // many are kept for the host's own user and root (the service), so that no user locks out the
  // others or the service.
  int maxConnectionsPerUser = 16;
  int reservedForOwner = 1;
  int maxQueuedBuffers = 16;  // per opening
  int maxEventEntries = 8;    // per opening
  int messageDeadlineMs = 5000;

  // Writes a line to standard error for each opener that opens or closes the device and each
  // pin that starts or stops streaming, with its format and rate (the host program does).
  bool logOpenings = false;
};

struct KsHostCounters {
  long connections = 0;
  long filters = 0;
  long pins = 0;
  long queuedBuffers = 0;
  long eventEntries = 0;
  long eventsGenerated = 0;
  long processCalls = 0;
  long refusedConnections = 0;  // connections answered with a refusal since the start
  long mappedBuffers = 0;       // mappings of openers' buffer memory
};

using DriverEntryRoutine = NTSTATUS (*)(PDRIVER_OBJECT inDriver, PUNICODE_STRING inRegistryPath);

class KsHost {
public:
  explicit KsHost(KsHostConfig inConfig);
  ~KsHost();
  KsHost(const KsHost&) = delete;
  KsHost& operator=(const KsHost&) = delete;

  // Runs the driver's entry and adds its device (the device dispatch's Add, then Start). Returns
  // the first failure.
  NTSTATUS Load(DriverEntryRoutine inDriverEntry);

  // Listens on the device's socket and writes the device record (platform/devices). A host that
  // still answers on the socket keeps it: EADDRINUSE. Otherwise what an earlier host left is
  // removed first (socket, record, unheld client sections). Returns 0 or an errno value.
  int Start();

  // Removes what an earlier host left (socket, record, unheld client sections) without serving:
  // for the supervisor when no host follows one that died. A host that still answers keeps it all:
  // EADDRINUSE. Returns 0 or an errno value. Needs no Load.
  int RemoveLeftovers();

  // An in-process opening: the connected end the caller owns (close it to close the opening), or
  // -1. Works with or without Start.
  int ConnectLoopback();

  // Closes every opening as if its peer had gone, removes the record and the socket, and frees the
  // device. Called by the destructor too.
  void Stop();

  std::string SocketPath() const;
  std::string RecordPath() const;
  KsHostCounters Counters() const;
  PKSDEVICE Device();

  class Impl;

private:
  std::unique_ptr<Impl> mImpl;
};

// A host program's main: loads the driver, starts, serves until SIGTERM or SIGINT, stops and
// reports leaks. With VEK_KS_HOST_LEFTOVERS=remove in its environment it only removes what an
// earlier host left and ends (exit code 0, or 1 when a live host answers or the removal failed). Large blocks of memory go back to the system when freed, and the descriptor limit
// is raised so that the openings the limits allow fit. Returns the process exit code.
int RunKsHost(KsHostConfig inConfig, DriverEntryRoutine inDriverEntry);

// Writes a debug-output line for every pool tag with blocks still allocated and for section
// handles and views still open (what a driver leaked).
void ReportLeaks();

}  // namespace platform::ks
