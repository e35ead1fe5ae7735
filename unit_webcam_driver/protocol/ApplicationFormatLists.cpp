#include "unit_webcam_driver/protocol/ApplicationFormatLists.h"

#include "unit_webcam_driver/protocol/VistaroProtocol.h"
#include "unit_webcam_driver/protocol/WireFields.h"

#include <new>

namespace lumora {

using namespace platform::com;

ApplicationFormatLists::ApplicationFormatLists(const ApplicationFormatLists& inOther) {
  mLists.reserve(inOther.mLists.size());
  for (const ListPointer& list : inOther.mLists)
    mLists.push_back(list ? std::make_unique<ApplicationFormatList>(*list) : nullptr);
}

ApplicationFormatLists& ApplicationFormatLists::operator=(ApplicationFormatLists inOther) noexcept {
  Swap(inOther);
  return *this;
}

void ApplicationFormatLists::Swap(ApplicationFormatLists& ioOther) noexcept { mLists.swap(ioOther.mLists); }

void ApplicationFormatLists::Add(ApplicationFormatList inList) {
  mLists.push_back(std::make_unique<ApplicationFormatList>(std::move(inList)));
}

NTSTATUS ApplicationFormatLists::Write(uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) const {
  NTSTATUS status = WriteField(GetCount(), ioCursor, ioRemaining, ioTotal);
  for (size_t i = 0; NT_SUCCESS(status) && i < mLists.size(); ++i) {
    if (!mLists[i]) return STATUS_INVALID_PARAMETER;
    status = mLists[i]->Write(ioCursor, ioRemaining, ioTotal);
  }
  return status;
}

NTSTATUS ApplicationFormatLists::Read(const uint8_t*& ioCursor, size_t& ioRemaining) {
  ApplicationFormatLists lists;
  int32_t count = 0;
  NTSTATUS status = ReadField(count, ioCursor, ioRemaining);
  if (!NT_SUCCESS(status)) return status;
  if (count > 0) {
    if (!CountFits(count, kWireFormatListMinimumSize, ioRemaining)) return STATUS_BUFFER_OVERFLOW;
    try {
      lists.mLists.resize(size_t(count));
      for (ListPointer& list : lists.mLists) list = std::make_unique<ApplicationFormatList>();
    } catch (const std::bad_alloc&) {
      return STATUS_NO_MEMORY;
    }
    for (ListPointer& list : lists.mLists) {
      status = list->Read(ioCursor, ioRemaining);
      if (!NT_SUCCESS(status)) return status;
    }
  }
  Swap(lists);
  return STATUS_SUCCESS;
}

}  // namespace lumora
