#include "platform/ks/KsStreamBuffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform::ks {

KsStreamBuffer::~KsStreamBuffer() { Release(); }

KsStreamBuffer::KsStreamBuffer(KsStreamBuffer&& inOther) noexcept
    : mFd(std::exchange(inOther.mFd, -1)),
      mData(std::exchange(inOther.mData, nullptr)),
      mSize(std::exchange(inOther.mSize, 0)) {}

KsStreamBuffer& KsStreamBuffer::operator=(KsStreamBuffer&& inOther) noexcept {
  if (this != &inOther) {
    Release();
    mFd = std::exchange(inOther.mFd, -1);
    mData = std::exchange(inOther.mData, nullptr);
    mSize = std::exchange(inOther.mSize, 0);
  }
  return *this;
}

int KsStreamBuffer::Create(uint32_t inSize) {
  Release();
  if (inSize == 0) return EINVAL;
  int fd = ::memfd_create("vek-stream-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return errno;
  if (::ftruncate(fd, inSize) != 0 || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    int error = errno;
    ::close(fd);
    return error;
  }
  void* data = ::mmap(nullptr, inSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    int error = errno;
    ::close(fd);
    return error;
  }
  mFd = fd;
  mData = static_cast<uint8_t*>(data);
  mSize = inSize;
  return 0;
}

void KsStreamBuffer::Release() noexcept {
  if (mData != nullptr) ::munmap(mData, mSize);
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
  mData = nullptr;
  mSize = 0;
}

}  // namespace platform::ks
