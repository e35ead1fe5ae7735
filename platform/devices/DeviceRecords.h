// Device records: one file per device under <root>/devices/, written by whoever provides the
// device (the kernel-streaming host for the virtual camera, the V4L2 scan for real cameras, tests
// for scripted devices) and removed when the device goes. They stand for the device interfaces
// that device enumeration and arrival notifications report.
#pragma once

#include "platform/com/Guid.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::devices {

using com::DWORD;

// How a device is reached.
enum class Transport {
  None,              // nothing to open (a record that only lists a device)
  KernelStreaming,   // the Unix socket of a kernel-streaming host; the endpoint is its path
  V4l2,              // a V4L2 node; the endpoint is its path ("/dev/video0")
  TestPattern        // a generated picture: the pattern and the formats say what it shows
};

// One capture format of a test-pattern device: "YUY2 640x480 30" or "MJPG 1280x720 30000/1001".
struct DeviceFormat {
  std::string mFormat;  // 1-8 of [A-Z0-9]: a format name the capture filter knows
  int mWidth = 0;       // 1-16384
  int mHeight = 0;      // 1-16384
  int mRateNumerator = 0;  // frames per second as a fraction, 1-1000 fps
  int mRateDenominator = 1;
  bool operator==(const DeviceFormat&) const = default;
};

// The text of a format list (formats joined by ';') and back; false for any malformed entry.
std::string FormatListText(const std::vector<DeviceFormat>& inFormats);
bool ParseFormatList(std::string_view inText, std::vector<DeviceFormat>& outFormats);
// Whether a text is a pattern name: 1-32 of [a-z0-9-].
bool IsValidPatternName(std::string_view inName);

struct DeviceRecord {
  std::string mId;                       // the file's name: 1-64 of [A-Za-z0-9._-], not "." first
  std::vector<com::GUID> mCategories;    // device-interface classes and enumeration categories
  std::string mFriendlyName;             // UTF-8, as are the other texts
  std::string mDevicePath;
  std::string mDescription;
  std::optional<com::CLSID> mClsid;      // the class that opens the device; absent: none named
  Transport mTransport = Transport::None;
  std::string mEndpoint;
  std::string mPattern;                  // test patterns: the pattern's name ("smpte", "ball")
  std::vector<DeviceFormat> mFormats;    // test patterns: the formats offered, in order
  uint64_t mSequence = 0;                // order of arrival, kept when the record is rewritten
  std::vector<com::CLSID> mPropertyPages;  // the classes of its property pages, in order; most have none

  bool InCategory(const com::GUID& inCategory) const;
  bool operator==(const DeviceRecord&) const = default;
};

// The folder of the records under the machine root in force.
std::string DevicesFolder();

// Whether a text may serve as a record's id.
bool IsValidDeviceId(std::string_view inId);

// The file form: a first line "VekDevice 1", then "Key=Value" lines ("Format" once per format,
// "PropertyPage" once per page).
// Texts may not hold line breaks or NULs, and a test pattern needs a valid pattern name and at
// least one valid format (ERROR_INVALID_PARAMETER). Reading ignores unknown keys; a missing first
// line, a bad GUID, a bad number, pattern or format is ERROR_INVALID_DATA.
DWORD FormatDeviceRecord(const DeviceRecord& inRecord, std::string& outText);
DWORD ParseDeviceRecord(std::string_view inId, std::string_view inText, DeviceRecord& outRecord);

// Creates or replaces a record (atomically: readers see the old or the new file, never a part).
// A new record gets the next sequence number; a rewritten one keeps its number. ioRecord's
// sequence is set to what was stored.
DWORD WriteDeviceRecord(DeviceRecord& ioRecord);

// ERROR_FILE_NOT_FOUND when there is no such record.
DWORD RemoveDeviceRecord(std::string_view inId);
DWORD ReadDeviceRecord(std::string_view inId, DeviceRecord& outRecord);

// A test-pattern device in the video input category, opened by the capture filter (the class
// that opens V4L2 cameras): id, friendly name, pattern and formats as given, a device path made
// from the id.
DeviceRecord MakeTestPatternRecord(std::string_view inId, std::string_view inFriendlyName, std::string_view inPattern,
                                   std::vector<DeviceFormat> inFormats);

// Every readable record in arrival order (sequence, then id). Files that do not read as records
// are skipped; a missing folder gives an empty list.
std::vector<DeviceRecord> ListDeviceRecords();

}  // namespace platform::devices
