// One mapped view of a section; unmapped when the view ends or Unmap is called.
#pragma once

#include "platform/sync/Handle.h"
#include "platform/sync/Sections.h"

#include <cstddef>
#include <cstdint>

namespace platform::sync {

class SectionView {
public:
  SectionView() = default;
  SectionView(SectionView&& inOther) noexcept;
  SectionView& operator=(SectionView&& inOther) noexcept;
  SectionView(const SectionView&) = delete;
  SectionView& operator=(const SectionView&) = delete;
  ~SectionView();

  // Maps a view of a section. A size of 0 maps from the offset to the end. The offset must be a
  // multiple of the page size; the view must lie within the section's real size (read from the
  // object itself, never assumed), else kErrorInvalidParameter. Writing needs a read-write handle.
  uint32_t Map(const Handle& inSection, SectionAccess inAccess, uint64_t inOffset = 0, uint64_t inSize = 0);
  void Unmap() noexcept;

  void* Data() const noexcept { return mData; }
  size_t Size() const noexcept { return mSize; }
  bool IsMapped() const noexcept { return mData != nullptr; }

private:
  void* mData = nullptr;
  size_t mSize = 0;
};

}  // namespace platform::sync
