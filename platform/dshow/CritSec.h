// The critical section the base classes share between a filter, its pins and its allocator.
#pragma once

#include <mutex>

namespace platform::dshow {

using CCritSec = std::recursive_mutex;
using CAutoLock = std::lock_guard<std::recursive_mutex>;

}  // namespace platform::dshow
