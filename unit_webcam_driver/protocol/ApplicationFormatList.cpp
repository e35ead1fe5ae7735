#include "unit_webcam_driver/protocol/ApplicationFormatList.h"

#include "unit_webcam_driver/protocol/VistaroProtocol.h"
#include "unit_webcam_driver/protocol/WireFields.h"

#include <new>

namespace lumora {

using namespace platform::com;
using namespace platform::ks;

ApplicationFormatList::ApplicationFormatList(const ApplicationFormatList& inOther) : mName(inOther.mName) {
  mRanges.reserve(inOther.mRanges.size());
  for (const RangePointer& range : inOther.mRanges)
    mRanges.push_back(range ? std::make_unique<KS_DATARANGE_VIDEO>(*range) : nullptr);
}

ApplicationFormatList& ApplicationFormatList::operator=(ApplicationFormatList inOther) noexcept {
  Swap(inOther);
  return *this;
}

void ApplicationFormatList::Swap(ApplicationFormatList& ioOther) noexcept {
  mName.swap(ioOther.mName);
  mRanges.swap(ioOther.mRanges);
}

bool ApplicationFormatList::SetRangeCount(int32_t inCount) {
  std::vector<RangePointer> ranges;
  try {
    ranges.resize(size_t(inCount > 0 ? inCount : 0));
    for (RangePointer& range : ranges) range = std::make_unique<KS_DATARANGE_VIDEO>();
  } catch (const std::bad_alloc&) {
    return false;
  }
  mRanges.swap(ranges);
  return true;
}

void ApplicationFormatList::AddRange(const KS_DATARANGE_VIDEO& inRange) {
  mRanges.push_back(std::make_unique<KS_DATARANGE_VIDEO>(inRange));
}

NTSTATUS ApplicationFormatList::Write(uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) const {
  NTSTATUS status = WriteText(mName, ioCursor, ioRemaining, ioTotal);
  if (NT_SUCCESS(status)) status = WriteField(GetRangeCount(), ioCursor, ioRemaining, ioTotal);
  for (size_t i = 0; NT_SUCCESS(status) && i < mRanges.size(); ++i) {
    if (!mRanges[i]) return STATUS_INVALID_PARAMETER;
    status = WriteField(*mRanges[i], ioCursor, ioRemaining, ioTotal);
  }
  return status;
}

NTSTATUS ApplicationFormatList::Read(const uint8_t*& ioCursor, size_t& ioRemaining) {
  ApplicationFormatList list;
  int32_t count = 0;
  NTSTATUS status = ReadText(list.mName, ioCursor, ioRemaining);
  if (NT_SUCCESS(status)) status = ReadField(count, ioCursor, ioRemaining);
  if (!NT_SUCCESS(status)) return status;
  if (count > 0) {
    if (!CountFits(count, kWireDataRangeVideoSize, ioRemaining)) return STATUS_BUFFER_OVERFLOW;
    if (!list.SetRangeCount(count)) return STATUS_NO_MEMORY;
    for (RangePointer& range : list.mRanges) {
      status = ReadField(*range, ioCursor, ioRemaining);
      if (!NT_SUCCESS(status)) return status;
    }
  }
  Swap(list);
  return STATUS_SUCCESS;
}

}  // namespace lumora
