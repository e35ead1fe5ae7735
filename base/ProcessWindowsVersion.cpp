#include "vek/WindowsVersion.h"

namespace vek {

const WindowsVersion& ProcessWindowsVersion() {
  static const WindowsVersion version;
  return version;
}

}  // namespace vek
