#include "unit_webcam_service/sources/SaveSourceNames.h"

#include <climits>

namespace lumora {

namespace {

std::string EscapePercent(const std::string& inText) {
  std::string out;
  for (char c : inText) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string Padded(int inValue, int inDigits) {
  std::string digits = std::to_string(inValue);
  if (inValue >= 0 && int(digits.size()) < inDigits) digits.insert(0, size_t(inDigits) - digits.size(), '0');
  return digits;
}

}  // namespace

bool IsSafeNamePart(const std::string& inText) {
  return inText.find('/') == std::string::npos && inText.find('\\') == std::string::npos &&
         inText.find("..") == std::string::npos;
}

bool KeepsFramesInside(const std::string& inExt) {
  if (inExt.empty()) return true;
  if (inExt.size() != 3) return false;
  return (inExt[0] | 0x20) == 's' && (inExt[1] | 0x20) == 'e' && (inExt[2] | 0x20) == 'q';
}

std::string SessionBaseName(const std::string& inPrefix, int inSession, const std::string& inName) {
  return inPrefix + "-" + Padded(inSession, 3) + "-" + inName;
}

std::string StreamName(int inViewKind, int inIndex) {
  switch (inViewKind) {
    case 0:
      if (inIndex == 0) return "src";
      break;
    case 1: return "depth";
    case 2: return "initdepth";
    case 3: return "intelface";
    case 4: return "groundtruth";
    default: break;
  }
  return "stream-" + std::to_string(inIndex);
}

std::string StreamFilePattern(const std::string& inBaseName, const std::string& inStream, int inDigits,
                              const std::string& inExt) {
  return EscapePercent(inBaseName) + "/" + EscapePercent(inStream) + "/%0" + std::to_string(inDigits) + "d." +
         EscapePercent(inExt);
}

int SessionNumberOf(const std::string& inBaseName, const std::string& inPrefix) {
  const std::string lead = inPrefix + "-";
  if (inBaseName.compare(0, lead.size(), lead) != 0) return -1;
  // Saturates rather than overflows: a huge number only means the next session has no room.
  long long value = 0;
  for (size_t i = lead.size(); i < inBaseName.size() && inBaseName[i] >= '0' && inBaseName[i] <= '9'; ++i) {
    value = value * 10 + (inBaseName[i] - '0');
    if (value > INT_MAX - 1) value = INT_MAX - 1;
  }
  return int(value);
}

}  // namespace lumora
