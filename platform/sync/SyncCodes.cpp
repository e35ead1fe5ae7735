#include "platform/sync/SyncCodes.h"

#include <cerrno>

namespace platform::sync {

uint32_t ErrorFromErrno(int inErrno) {
  switch (inErrno) {
    case 0: return kSuccess;
    case ENOENT: return kErrorFileNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM:
    case ENOSPC:
    case EFBIG:
    case EMFILE:
    case ENFILE: return kErrorNotEnoughMemory;
    case EINVAL: return kErrorInvalidParameter;
    case ENAMETOOLONG: return kErrorFilenameExcedRange;
    case EEXIST: return kErrorAlreadyExists;
    case ENOSYS:
    case EOPNOTSUPP: return kErrorNotSupported;
    default: return kErrorGenFailure;
  }
}

}  // namespace platform::sync
