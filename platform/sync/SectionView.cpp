#include "platform/sync/SectionView.h"

#include "platform/sync/SyncCodes.h"

#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sync {

SectionView::SectionView(SectionView&& inOther) noexcept { *this = std::move(inOther); }

SectionView& SectionView::operator=(SectionView&& inOther) noexcept {
  if (this != &inOther) {
    Unmap();
    mData = inOther.mData;
    mSize = inOther.mSize;
    inOther.mData = nullptr;
    inOther.mSize = 0;
  }
  return *this;
}

SectionView::~SectionView() { Unmap(); }

uint32_t SectionView::Map(const Handle& inSection, SectionAccess inAccess, uint64_t inOffset, uint64_t inSize) {
  Unmap();
  if (!inSection.IsValid() || inSection.Type() != HandleType::Section) return kErrorInvalidHandle;
  if (inAccess == SectionAccess::ReadWrite && inSection.IsReadOnly()) return kErrorAccessDenied;
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  if (inOffset % page != 0) return kErrorInvalidParameter;
  struct stat st {};
  if (fstat(inSection.Fd(), &st) != 0) return ErrorFromErrno(errno);
  const uint64_t real = static_cast<uint64_t>(st.st_size);
  if (inOffset >= real) return kErrorInvalidParameter;
  const uint64_t size = inSize == 0 ? real - inOffset : inSize;
  if (size > real - inOffset) return kErrorInvalidParameter;
  const int protection = inAccess == SectionAccess::ReadWrite ? PROT_READ | PROT_WRITE : PROT_READ;
  void* data = mmap(nullptr, size, protection, MAP_SHARED, inSection.Fd(), static_cast<off_t>(inOffset));
  if (data == MAP_FAILED) return ErrorFromErrno(errno);
  mData = data;
  mSize = size;
  return kSuccess;
}

void SectionView::Unmap() noexcept {
  if (mData) munmap(mData, mSize);
  mData = nullptr;
  mSize = 0;
}

}  // namespace platform::sync
