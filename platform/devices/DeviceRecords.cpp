#include "platform/devices/DeviceRecords.h"

#include "platform/devices/V4l2Scan.h"
#include "platform/ks/KsMedia.h"
#include "platform/machine/MachineRoot.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::devices {

namespace {

using com::ERROR_ACCESS_DENIED;
using com::ERROR_FILE_NOT_FOUND;
using com::ERROR_GEN_FAILURE;
using com::ERROR_INVALID_DATA;
using com::ERROR_INVALID_PARAMETER;
using com::ERROR_SUCCESS;

constexpr std::string_view kMagic = "VekDevice 1";
constexpr std::string_view kSuffix = ".device";
constexpr size_t kMaxRecordSize = 64 * 1024;

DWORD FromErrno(int inErr) {
  switch (inErr) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    default: return ERROR_GEN_FAILURE;
  }
}

bool IsCleanText(std::string_view inText) {
  return inText.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

const char* TransportName(Transport inTransport) {
  switch (inTransport) {
    case Transport::KernelStreaming: return "ks";
    case Transport::V4l2: return "v4l2";
    case Transport::TestPattern: return "testpattern";
    default: return "";
  }
}

std::string RecordPath(std::string_view inId) {
  return DevicesFolder() + "/" + std::string(inId) + std::string(kSuffix);
}

DWORD ReadWholeFile(const std::string& inPath, std::string& outText) {
  const int fd = open(inPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return FromErrno(errno);
  struct stat st {};
  DWORD status = ERROR_SUCCESS;
  if (fstat(fd, &st) != 0) {
    status = FromErrno(errno);
  } else if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxRecordSize) {
    status = ERROR_INVALID_DATA;
  } else {
    outText.assign(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < outText.size()) {
      const ssize_t n = read(fd, outText.data() + done, outText.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    outText.resize(done);
  }
  close(fd);
  return status;
}

// Serialises writers of the folder, so that sequence numbers are handed out once.
class FolderLock {
public:
  explicit FolderLock(const std::string& inFolder) {
    mFd = open(inFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (mFd >= 0) {
      while (flock(mFd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (mFd >= 0) close(mFd);
  }
  bool Held() const { return mFd >= 0; }

private:
  int mFd = -1;
};

bool ParseInt(std::string_view inText, int inLow, int inHigh, int& outValue) {
  int value = 0;
  auto [ptr, ec] = std::from_chars(inText.data(), inText.data() + inText.size(), value);
  if (ec != std::errc() || ptr != inText.data() + inText.size() || value < inLow || value > inHigh) return false;
  outValue = value;
  return true;
}

bool ParseFormat(std::string_view inText, DeviceFormat& outFormat) {
  DeviceFormat format;
  const size_t space1 = inText.find(' ');
  if (space1 == std::string_view::npos) return false;
  const size_t space2 = inText.find(' ', space1 + 1);
  if (space2 == std::string_view::npos) return false;
  const std::string_view name = inText.substr(0, space1);
  const std::string_view size = inText.substr(space1 + 1, space2 - space1 - 1);
  const std::string_view rate = inText.substr(space2 + 1);
  if (name.empty() || name.size() > 8 ||
      !std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }))
    return false;
  format.mFormat = std::string(name);
  const size_t x = size.find('x');
  if (x == std::string_view::npos || !ParseInt(size.substr(0, x), 1, 16384, format.mWidth) ||
      !ParseInt(size.substr(x + 1), 1, 16384, format.mHeight))
    return false;
  const size_t slash = rate.find('/');
  if (slash == std::string_view::npos) {
    if (!ParseInt(rate, 1, 1000, format.mRateNumerator)) return false;
    format.mRateDenominator = 1;
  } else if (!ParseInt(rate.substr(0, slash), 1, 1000000, format.mRateNumerator) ||
             !ParseInt(rate.substr(slash + 1), 1, 1000000, format.mRateDenominator) ||
             format.mRateNumerator > 1000LL * format.mRateDenominator) {
    return false;
  }
  outFormat = std::move(format);
  return true;
}

std::string FormatText(const DeviceFormat& inFormat) {
  std::string text = inFormat.mFormat + " " + std::to_string(inFormat.mWidth) + "x" + std::to_string(inFormat.mHeight) +
                     " " + std::to_string(inFormat.mRateNumerator);
  if (inFormat.mRateDenominator != 1) text += "/" + std::to_string(inFormat.mRateDenominator);
  return text;
}

bool IsValidFormat(const DeviceFormat& inFormat) {
  DeviceFormat parsed;
  return ParseFormat(FormatText(inFormat), parsed) && parsed == inFormat;
}

}  // namespace

std::string FormatListText(const std::vector<DeviceFormat>& inFormats) {
  std::string text;
  for (const DeviceFormat& format : inFormats) {
    if (!text.empty()) text += ";";
    text += FormatText(format);
  }
  return text;
}

bool ParseFormatList(std::string_view inText, std::vector<DeviceFormat>& outFormats) {
  std::vector<DeviceFormat> formats;
  size_t start = 0;
  while (start <= inText.size()) {
    size_t end = inText.find(';', start);
    if (end == std::string_view::npos) end = inText.size();
    DeviceFormat format;
    if (!ParseFormat(inText.substr(start, end - start), format)) return false;
    formats.push_back(std::move(format));
    start = end + 1;
  }
  outFormats = std::move(formats);
  return true;
}

bool IsValidPatternName(std::string_view inName) {
  return !inName.empty() && inName.size() <= 32 && std::all_of(inName.begin(), inName.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

DeviceRecord MakeTestPatternRecord(std::string_view inId, std::string_view inFriendlyName, std::string_view inPattern,
                                   std::vector<DeviceFormat> inFormats) {
  DeviceRecord record;
  record.mId = std::string(inId);
  record.mCategories = {ks::CLSID_VideoInputDeviceCategory, ks::KSCATEGORY_CAPTURE, ks::KSCATEGORY_VIDEO};
  record.mFriendlyName = std::string(inFriendlyName);
  record.mDescription = "Test pattern";
  record.mDevicePath = "\\\\?\\testpattern#" + record.mId + "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
  record.mClsid = CLSID_V4l2CaptureFilter;
  record.mTransport = Transport::TestPattern;
  record.mPattern = std::string(inPattern);
  record.mFormats = std::move(inFormats);
  return record;
}

bool DeviceRecord::InCategory(const com::GUID& inCategory) const {
  return std::find(mCategories.begin(), mCategories.end(), inCategory) != mCategories.end();
}

std::string DevicesFolder() { return machine::SubPath("devices"); }

bool IsValidDeviceId(std::string_view inId) {
  if (inId.empty() || inId.size() > 64 || inId.front() == '.') return false;
  return std::all_of(inId.begin(), inId.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

DWORD FormatDeviceRecord(const DeviceRecord& inRecord, std::string& outText) {
  if (!IsValidDeviceId(inRecord.mId)) return ERROR_INVALID_PARAMETER;
  for (const std::string* text : {&inRecord.mFriendlyName, &inRecord.mDevicePath,
                                  &inRecord.mDescription, &inRecord.mEndpoint})
    if (!IsCleanText(*text)) return ERROR_INVALID_PARAMETER;
  if (inRecord.mTransport == Transport::TestPattern) {
    if (!IsValidPatternName(inRecord.mPattern) || inRecord.mFormats.empty()) return ERROR_INVALID_PARAMETER;
    for (const DeviceFormat& format : inRecord.mFormats)
      if (!IsValidFormat(format)) return ERROR_INVALID_PARAMETER;
  }
  outText = std::string(kMagic) + "\n";
  outText += "Sequence=" + std::to_string(inRecord.mSequence) + "\n";
  for (const auto& category : inRecord.mCategories)
    outText += "Category=" + com::GuidToString(category) + "\n";
  outText += "FriendlyName=" + inRecord.mFriendlyName + "\n";
  outText += "DevicePath=" + inRecord.mDevicePath + "\n";
  outText += "Description=" + inRecord.mDescription + "\n";
  if (inRecord.mClsid) outText += "CLSID=" + com::GuidToString(*inRecord.mClsid) + "\n";
  for (const auto& page : inRecord.mPropertyPages) outText += "PropertyPage=" + com::GuidToString(page) + "\n";
  outText += std::string("Transport=") + TransportName(inRecord.mTransport) + "\n";
  outText += "Endpoint=" + inRecord.mEndpoint + "\n";
  if (inRecord.mTransport == Transport::TestPattern) {
    outText += "Pattern=" + inRecord.mPattern + "\n";
    for (const DeviceFormat& format : inRecord.mFormats) outText += "Format=" + FormatText(format) + "\n";
  }
  return ERROR_SUCCESS;
}

DWORD ParseDeviceRecord(std::string_view inId, std::string_view inText, DeviceRecord& outRecord) {
  if (!IsValidDeviceId(inId)) return ERROR_INVALID_PARAMETER;
  DeviceRecord record;
  record.mId = std::string(inId);
  size_t start = 0;
  bool first = true;
  while (start < inText.size()) {
    size_t end = inText.find('\n', start);
    if (end == std::string_view::npos) end = inText.size();
    const std::string_view line = inText.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != kMagic) return ERROR_INVALID_DATA;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return ERROR_INVALID_DATA;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == "Sequence") {
      auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), record.mSequence);
      if (ec != std::errc() || ptr != value.data() + value.size()) return ERROR_INVALID_DATA;
    } else if (key == "Category") {
      com::GUID category{};
      if (!com::ParseGuid(value, category)) return ERROR_INVALID_DATA;
      record.mCategories.push_back(category);
    } else if (key == "CLSID") {
      com::CLSID clsid{};
      if (!com::ParseGuid(value, clsid)) return ERROR_INVALID_DATA;
      record.mClsid = clsid;
    } else if (key == "PropertyPage") {
      com::CLSID page{};
      if (!com::ParseGuid(value, page)) return ERROR_INVALID_DATA;
      record.mPropertyPages.push_back(page);
    } else if (key == "FriendlyName") {
      record.mFriendlyName = std::string(value);
    } else if (key == "DevicePath") {
      record.mDevicePath = std::string(value);
    } else if (key == "Description") {
      record.mDescription = std::string(value);
    } else if (key == "Transport") {
      if (value == "ks") record.mTransport = Transport::KernelStreaming;
      else if (value == "v4l2") record.mTransport = Transport::V4l2;
      else if (value == "testpattern") record.mTransport = Transport::TestPattern;
      else if (value.empty()) record.mTransport = Transport::None;
      else return ERROR_INVALID_DATA;
    } else if (key == "Endpoint") {
      record.mEndpoint = std::string(value);
    } else if (key == "Pattern") {
      if (!IsValidPatternName(value)) return ERROR_INVALID_DATA;
      record.mPattern = std::string(value);
    } else if (key == "Format") {
      DeviceFormat format;
      if (!ParseFormat(value, format)) return ERROR_INVALID_DATA;
      record.mFormats.push_back(std::move(format));
    }
  }
  if (first) return ERROR_INVALID_DATA;
  if (record.mTransport == Transport::TestPattern && (record.mPattern.empty() || record.mFormats.empty()))
    return ERROR_INVALID_DATA;
  // A pattern and formats belong to a test-pattern record only; no writer puts them elsewhere.
  if (record.mTransport != Transport::TestPattern && (!record.mPattern.empty() || !record.mFormats.empty()))
    return ERROR_INVALID_DATA;
  outRecord = std::move(record);
  return ERROR_SUCCESS;
}

DWORD WriteDeviceRecord(DeviceRecord& ioRecord) {
  std::string text;
  if (DWORD status = FormatDeviceRecord(ioRecord, text)) return status;
  if (int err = machine::MakeFolder("devices")) return FromErrno(err);
  const std::string folder = DevicesFolder();
  FolderLock lock(folder);
  if (!lock.Held()) return FromErrno(errno);

  DeviceRecord existing;
  if (ReadDeviceRecord(ioRecord.mId, existing) == ERROR_SUCCESS) {
    ioRecord.mSequence = existing.mSequence;
  } else {
    uint64_t last = 0;
    for (const auto& record : ListDeviceRecords()) last = std::max(last, record.mSequence);
    ioRecord.mSequence = last + 1;
  }
  if (DWORD status = FormatDeviceRecord(ioRecord, text)) return status;

  const std::string temporary = folder + "/." + ioRecord.mId + ".tmp" + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                      machine::ObjectMode());
  if (fd < 0) return FromErrno(errno);
  DWORD status = machine::ApplyObjectPermissions(fd) ? ERROR_GEN_FAILURE : ERROR_SUCCESS;
  size_t done = 0;
  while (status == ERROR_SUCCESS && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) status = FromErrno(errno);
    else done += static_cast<size_t>(n);
  }
  close(fd);
  if (status == ERROR_SUCCESS && rename(temporary.c_str(), RecordPath(ioRecord.mId).c_str()) != 0)
    status = FromErrno(errno);
  if (status != ERROR_SUCCESS) unlink(temporary.c_str());
  return status;
}

DWORD RemoveDeviceRecord(std::string_view inId) {
  if (!IsValidDeviceId(inId)) return ERROR_INVALID_PARAMETER;
  if (unlink(RecordPath(inId).c_str()) != 0) return FromErrno(errno);
  return ERROR_SUCCESS;
}

DWORD ReadDeviceRecord(std::string_view inId, DeviceRecord& outRecord) {
  if (!IsValidDeviceId(inId)) return ERROR_INVALID_PARAMETER;
  std::string text;
  if (DWORD status = ReadWholeFile(RecordPath(inId), text)) return status;
  return ParseDeviceRecord(inId, text, outRecord);
}

std::vector<DeviceRecord> ListDeviceRecords() {
  std::vector<DeviceRecord> records;
  DIR* folder = opendir(DevicesFolder().c_str());
  if (!folder) return records;
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix)
      continue;
    const std::string_view id = name.substr(0, name.size() - kSuffix.size());
    DeviceRecord record;
    if (ReadDeviceRecord(id, record) == ERROR_SUCCESS) records.push_back(std::move(record));
  }
  closedir(folder);
  std::sort(records.begin(), records.end(), [](const DeviceRecord& inA, const DeviceRecord& inB) {
    return inA.mSequence != inB.mSequence ? inA.mSequence < inB.mSequence : inA.mId < inB.mId;
  });
  return records;
}

}  // namespace platform::devices
