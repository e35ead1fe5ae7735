#include "unit_webcam_service/sources/FrameSequenceNames.h"


namespace lumora {

namespace {

constexpr size_t kMaxWidth = 64;

}  // namespace

bool IsContainedName(const std::string& inName) {
  if (inName.empty() || inName[0] == '/' || inName[0] == '\\') return false;
  if (inName.find(':') != std::string::npos || inName.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (start <= inName.size()) {
    size_t end = inName.find_first_of("/\\", start);
    if (end == std::string::npos) end = inName.size();
    if (inName.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bool FormatFrameName(const std::string& inPattern, int32_t inFrame, std::string& outName) {
  if (!IsContainedName(inPattern)) return false;
  std::string result;
  int conversions = 0;
  for (size_t i = 0; i < inPattern.size(); ++i) {
    const char c = inPattern[i];
    if (c != '%') {
      result += c;
      continue;
    }
    if (i + 1 < inPattern.size() && inPattern[i + 1] == '%') {
      result += '%';
      ++i;
      continue;
    }
    // One conversion, formatted here: nothing of the name reaches a printf format.
    bool left = false, plus = false, space = false, zeros = false;
    size_t j = i + 1;
    for (; j < inPattern.size(); ++j) {
      const char flag = inPattern[j];
      if (flag == '-') left = true;
      else if (flag == '+') plus = true;
      else if (flag == ' ') space = true;
      else if (flag == '0') zeros = true;
      else break;
    }
    size_t width = 0;
    while (j < inPattern.size() && inPattern[j] >= '0' && inPattern[j] <= '9') {
      width = width * 10 + size_t(inPattern[j] - '0');
      if (width > kMaxWidth) return false;
      ++j;
    }
    if (j >= inPattern.size()) return false;
    const char kind = inPattern[j];
    if (kind != 'd' && kind != 'i' && kind != 'u') return false;
    if (++conversions > 1) return false;
    std::string sign;
    uint64_t magnitude = 0;
    if (kind == 'u') {
      magnitude = uint32_t(inFrame);
    } else {
      magnitude = inFrame < 0 ? uint64_t(-int64_t(inFrame)) : uint64_t(inFrame);
      if (inFrame < 0) sign = "-";
      else if (plus) sign = "+";
      else if (space) sign = " ";
    }
    const std::string digits = std::to_string(magnitude);
    const size_t length = sign.size() + digits.size();
    const size_t pad = width > length ? width - length : 0;
    if (left) result += sign + digits + std::string(pad, ' ');
    else if (zeros) result += sign + std::string(pad, '0') + digits;
    else result += std::string(pad, ' ') + sign + digits;
    i = j;
  }
  if (conversions != 1) return false;
  outName = std::move(result);
  return true;
}

}  // namespace lumora
