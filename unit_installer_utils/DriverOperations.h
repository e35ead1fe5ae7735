// The device and driver-package operations the driver installation is made of: finding,
// disabling, enabling, creating and removing the device nodes that carry one hardware id,
// installing or updating their driver from an INF, and uninstalling the copies of a package
// (OEM INFs naming the same catalog). Each leaves its trace in the debugger output.
#pragma once

#include "platform/setupapi/SetupTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vek {

// What SetDevicesEnabled did; alreadyInState is counted only when disabling.
struct DeviceChangeCounts {
  int32_t changed = 0;
  int32_t alreadyInState = 0;
  int32_t failed = 0;
  int32_t restartNeeded = 0;
};

// What RemoveDevicesByHardwareId did; error is 14 when the device list could not be had.
struct DeviceRemovalCounts {
  int32_t removed = 0;
  int32_t failed = 0;
  int32_t restartNeeded = 0;
  int32_t kept = 0;
  int32_t error = 0;
};

// Result codes of UpdateDriver and CreateRootDeviceAndInstall.
enum DriverResult : int {
  kDriverDone = 0,
  kDriverRestart = 1,
  kDriverNoInf = 2,
  kDriverNoClass = 3,
  kDriverNoList = 4,
  kDriverNoEntry = 5,
  kDriverNoHardwareId = 6,
  kDriverNotRegistered = 7,
  kDriverFileNotFound = 8,
  kDriverInWow64 = 9,
  kDriverBadDevice = 10,
  kDriverNoDevice = 12,
  kDriverFailed = 13,
};

// Nodes registered on the machine, present or not, whose hardware-id list holds the id exactly
// (same UTF-16 units: case counts).
int FindDevicesByHardwareId(const std::u16string& inHardwareId);

// Disables or enables every matching node; a change that needs a restart and leaves the node's
// running state as it was is undone and asked again up to inRetries times, inPauseMs apart.
DeviceChangeCounts SetDevicesEnabled(const std::u16string& inHardwareId, bool inEnable, int inRetries, int inPauseMs);

// Removes the matching nodes after the first inKeep of them, in enumeration order.
DeviceRemovalCounts RemoveDevicesByHardwareId(const std::u16string& inHardwareId, int inKeep);

// Registers a root-enumerated node of the INF's class carrying the id, then installs the INF's
// driver on it; the node stays when the installation fails.
int CreateRootDeviceAndInstall(const std::u16string& inInfPath, const std::u16string& inHardwareId);

// Installs or updates the driver of every node carrying the id from the INF.
int UpdateDriver(const std::u16string& inInfPath, const std::u16string& inHardwareId, bool inForce);

// Uninstalls every OEM INF of the Windows INF folder whose CatalogFile is the catalog (exactly);
// without force a package a node still uses stays. Returns how many went.
int RemoveStaleDriverPackages(const std::u16string& inCatalogName, bool inForce);
bool RemoveDriverPackageIfCatalogMatches(const std::u16string& inInfName, const std::u16string& inCatalogName, bool inForce);
bool RemoveDriverPackage(const std::u16string& inInfName, bool inForce);

// A multi-string property of a device as a list (up to its first empty text); false when it
// cannot be read or is of another type.
bool GetDeviceMultiSzProperty(platform::setupapi::HDEVINFO inSet, platform::setupapi::SP_DEVINFO_DATA& ioDevice,
                              platform::setupapi::DWORD inProperty, std::vector<std::u16string>& outTexts);

// The first field of a key's first line in an INF section; empty when either is missing.
std::u16string GetInfStringField(platform::setupapi::HINF inInf, const std::u16string& inSection, const std::u16string& inKey);

// The configuration manager's names of the set status bits 0 to 18, each followed by ", ";
// "Failed" for 0.
std::string DevNodeStatusText(uint32_t inStatus);

}  // namespace vek
