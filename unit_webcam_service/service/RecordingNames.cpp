#include "unit_webcam_service/service/RecordingNames.h"

#include <algorithm>

namespace lumora {

namespace {

// Far beyond any folder's count of recordings, and 10^18 + 1 still fits.
constexpr int64_t kLargestNumber = 1000000000000000000;

}  // namespace

bool IsUsableRecordingPrefix(const std::string& inPrefix) {
  return inPrefix.find_first_of("/\\") == std::string::npos && inPrefix.find("..") == std::string::npos;
}

int64_t RecordingNumberOf(const std::string& inName, const std::string& inPrefix) {
  if (inName.compare(0, inPrefix.size(), inPrefix) != 0) return -1;
  int64_t number = 0;
  for (size_t i = inPrefix.size(); i < inName.size() && inName[i] >= '0' && inName[i] <= '9'; ++i)
    number = number >= kLargestNumber / 10 ? kLargestNumber : std::min(kLargestNumber, number * 10 + (inName[i] - '0'));
  return number;
}

std::string NextRecordingName(const std::vector<std::string>& inNames, const std::string& inPrefix) {
  int64_t next = 0;
  for (const std::string& name : inNames) {
    const int64_t number = RecordingNumberOf(name, inPrefix);
    if (number >= 0) next = std::max(next, number + 1);
  }
  size_t digits = 10;
  int64_t power = 100;
  for (size_t d = 3; d <= 9; ++d) {
    power *= 10;
    if (power > next) {
      digits = d;
      break;
    }
  }
  std::string number = std::to_string(next);
  if (number.size() < digits) number.insert(0, digits - number.size(), '0');
  return inPrefix + number + ".seq";
}

}  // namespace lumora
