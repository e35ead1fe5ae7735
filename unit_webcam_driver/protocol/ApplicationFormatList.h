// The formats one client application may be offered: its image name (the file name of its
// executable, compared without regard to case; the empty name marks the default list) and its
// video ranges in their native layout. Copies are deep.
#pragma once

#include "platform/com/NtStatus.h"
#include "platform/ks/KsMedia.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lumora {

class ApplicationFormatList {
public:
  using RangePointer = std::unique_ptr<platform::ks::KS_DATARANGE_VIDEO>;

  ApplicationFormatList() = default;
  ApplicationFormatList(const ApplicationFormatList& inOther);
  ApplicationFormatList(ApplicationFormatList&& inOther) noexcept = default;
  ApplicationFormatList& operator=(ApplicationFormatList inOther) noexcept;
  ~ApplicationFormatList() = default;

  void Swap(ApplicationFormatList& ioOther) noexcept;

  const std::u16string& GetName() const { return mName; }
  void SetName(std::u16string inName) { mName = std::move(inName); }
  int32_t GetRangeCount() const { return int32_t(mRanges.size()); }
  // Null only when a range was never given (the encoder refuses such a list).
  const platform::ks::KS_DATARANGE_VIDEO* GetRange(int32_t inIndex) const { return mRanges[size_t(inIndex)].get(); }
  // Zero-filled ranges, replacing the old ones; false when the room cannot be had.
  bool SetRangeCount(int32_t inCount);
  platform::ks::KS_DATARANGE_VIDEO* GetRange(int32_t inIndex) { return mRanges[size_t(inIndex)].get(); }
  void AddRange(const platform::ks::KS_DATARANGE_VIDEO& inRange);
  std::vector<RangePointer>& GetRanges() { return mRanges; }

  // Field coders (see WireFields.h). Write refuses a missing range with STATUS_INVALID_PARAMETER.
  // Read replaces this list only when it decoded whole; the range count must fit in the bytes left
  // before any room is made for it.
  platform::com::NTSTATUS Write(uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) const;
  platform::com::NTSTATUS Read(const uint8_t*& ioCursor, size_t& ioRemaining);

private:
  std::u16string mName;
  std::vector<RangePointer> mRanges;
};

}  // namespace lumora
