// The checks of the diagnostic tool. Each step queries one area of the machine, tests it against a
// fixed requirement where there is one, and writes its node into the report: "!Result" (the status
// report, or "N/A" for a listing), "Details" and, for the operating system, "Params". A test runs
// only while the status is OK and, unless kept, resets it at its end, so one failed step never
// stops the later ones. Registry reads use the 32-bit view.
#pragma once

#include "vek/MBString.h"
#include "vek/Status.h"
#include "vek/Variant.h"

#include <string>

namespace vek {

class SystemChecker {
public:
  // Drive kinds of the SCSI map.
  static constexpr int kHardDisk = 0;
  static constexpr int kCdRom = 1;
  static constexpr int kAnyDrive = 2;
  static constexpr int kOtherDrive = 3;
  static constexpr int kWmiQueryCount = 9;

  SystemChecker(bool inRecord, bool inKeep);
  ~SystemChecker();
  SystemChecker(const SystemChecker&) = delete;
  SystemChecker& operator=(const SystemChecker&) = delete;

  const Variant& GetReport() const { return mReport; }
  const Status& GetStatus() const { return mStatus; }
  // The node value of the current status.
  Variant GetStatusReport() const;

  const Status& CheckOS(bool inStrict);
  const Status& CheckDMAHardDisk();
  const Status& CheckDMACDROM();
  const Status& ListMonitors();
  const Status& CheckDirectX();
  const Status& CheckDirectXForDVDMenus();
  const Status& ListDirectShowFilters();
  const Status& CheckElecardFilters();
  const Status& CheckWinDVDFilter();
  const Status& CheckDirectSound();
  const Status& CheckOpenGL();
  const Status& CheckNetworkCard();
  const Status& ListVekFiles();
  const Status& ListVekRegistry();
  const Status& ListApplications();
  const Status& CheckResourceDll();
  const Status& ListWmiObjects();

  // The DMA test of one kind of drive on a status of its own, writing the node under inKey.
  static void CheckDriveDMA(Status& ioStatus, int inKind, bool inKeep, bool inRecord, Variant& ioReport,
                            const char* inKey, uint32_t inCode);

  // The SCSI map of HKLM "HARDWARE\DEVICEMAP\Scsi".
  static int GetScsiPortCount();
  static int GetScsiTargetCount(int inPort);
  static MBString GetScsiDeviceKey(int inPort, int inTarget);
  static std::string GetScsiDeviceType(int inPort, int inTarget);
  static std::string GetScsiDeviceName(int inPort, int inTarget);
  static bool GetScsiDeviceDMA(int inPort, int inTarget);
  static int DriveKindOf(const std::string& inType);

  // Sub-folders and files of a folder, by name: sub-folders as nested maps, files by their
  // "FileVersion" or, without one, their local last-write time "YYYYMMDD hh:mm:ss".
  static Variant ScanFolderVersions(const MBString& inFolder);
  // The content of WMI query 0 to 8 (see ListWmiObjects); the invalid value for other indices.
  static Variant QueryWmiObjects(int inIndex);
  static const char* WmiQueryName(int inIndex);

private:
  // Writes a node when recording.
  void Record(const char* inKey, const Variant& inNode);
  // The node of a test: "!Result" from the status, and the details unless null.
  Variant TestNode(const Variant* inDetails) const;
  const Status& EndTest();

  bool mRecord;
  Variant mReport;
  bool mKeep;
  Status mStatus;
};

}  // namespace vek
