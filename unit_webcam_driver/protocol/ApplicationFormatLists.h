// Every application's format list, the default list among them: the payload the service sets
// once when it opens the virtual camera. Copies are deep.
#pragma once

#include "platform/com/NtStatus.h"
#include "unit_webcam_driver/protocol/ApplicationFormatList.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {

class ApplicationFormatLists {
public:
  using ListPointer = std::unique_ptr<ApplicationFormatList>;

  ApplicationFormatLists() = default;
  ApplicationFormatLists(const ApplicationFormatLists& inOther);
  ApplicationFormatLists(ApplicationFormatLists&& inOther) noexcept = default;
  ApplicationFormatLists& operator=(ApplicationFormatLists inOther) noexcept;
  ~ApplicationFormatLists() = default;

  void Swap(ApplicationFormatLists& ioOther) noexcept;

  int32_t GetCount() const { return int32_t(mLists.size()); }
  // Null only when a list was never given (the encoder refuses such a payload).
  const ApplicationFormatList* GetList(int32_t inIndex) const { return mLists[size_t(inIndex)].get(); }
  void Add(ApplicationFormatList inList);
  std::vector<ListPointer>& GetLists() { return mLists; }

  // Field coders (see WireFields.h). Write refuses a missing list with STATUS_INVALID_PARAMETER.
  // Read replaces these lists only when the whole payload decoded; the list count must fit in the
  // bytes left (8 per list at least) before any room is made for it.
  platform::com::NTSTATUS Write(uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) const;
  platform::com::NTSTATUS Read(const uint8_t*& ioCursor, size_t& ioRemaining);

private:
  std::vector<ListPointer> mLists;
};

}  // namespace lumora
