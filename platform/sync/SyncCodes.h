// Result codes of the sync layer. They keep the values of the platform the callers were written
// for, so a caller's checks (a wait index, a time-out, "already exists") read the same.
#pragma once

#include <cstdint>

namespace platform::sync {

// Error codes (0 is success).
inline constexpr uint32_t kSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorInvalidData = 13;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorInvalidName = 123;
inline constexpr uint32_t kErrorAlreadyExists = 183;
inline constexpr uint32_t kErrorFilenameExcedRange = 206;
inline constexpr uint32_t kErrorNotOwner = 288;
inline constexpr uint32_t kErrorGenFailure = 31;
inline constexpr uint32_t kErrorMoreData = 234;

// Wait results.
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitAbandoned0 = 0x80;
inline constexpr uint32_t kWaitTimeout = 0x102;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;

// A wait time-out that never ends, and the most handles one wait takes.
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
inline constexpr uint32_t kMaximumWaitObjects = 64;

// Maps an errno value to the closest code above.
uint32_t ErrorFromErrno(int inErrno);

}  // namespace platform::sync
