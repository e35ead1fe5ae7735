// The last error of this layer's calls, one per thread.
#pragma once

#include "platform/sysinfo/SysInfo.h"

namespace platform::sysinfo::detail {

void SetLastError(DWORD inError);

}  // namespace platform::sysinfo::detail
