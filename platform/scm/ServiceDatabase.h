// The service records: one key per service under HKLM\SYSTEM\CurrentControlSet\Services, with the
// values the Windows service control manager keeps there, read once when the supervisor starts
// and written through on every change.
#pragma once

#include "platform/scm/ScmTypes.h"

#include <string>
#include <vector>

namespace platform::scm {

struct ServiceRecord {
  std::u16string mName;  // as it was created
  ServiceConfig mConfig;
  std::u16string mDescription;
  FailureActions mFailureActions;
  bool mFailureActionsOnNonCrashFailures = false;
  bool mDeleteFlag = false;
};

class ServiceDatabase {
public:
  // The key that holds one sub-key per service.
  static constexpr const char16_t* kServicesKey = u"SYSTEM\\CurrentControlSet\\Services";

  // Every record that reads as a Win32 service or a kernel driver; keys that do not (file-system
  // drivers, leftovers without a type or image path) are skipped.
  static DWORD Load(std::vector<ServiceRecord>& outRecords);

  // Writes every value of a record (creating its key).
  static DWORD Save(const ServiceRecord& inRecord);

  // Removes a record's key with everything under it.
  static DWORD Remove(std::u16string_view inName);

  // The binary form of failure actions: the reset period, two empty text slots, the count and an
  // array marker, five 32-bit numbers, then type and delay of each action.
  static std::vector<uint8_t> EncodeFailureActions(const FailureActions& inActions);
  static bool DecodeFailureActions(const std::vector<uint8_t>& inData, FailureActions& outActions);
};

}  // namespace platform::scm
