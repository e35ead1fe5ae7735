// Where the next frame of one client stream lies: the client's entry (its pin instance id selects
// the pin), the picture number, the frame buffer's token and the kernel name of the section that
// holds it ("\BaseNamedObjects\" and the section's name). Sent by the service for every paced frame.
#pragma once

#include "platform/com/NtStatus.h"
#include "unit_webcam_driver/protocol/ClientEntry.h"
#include "unit_webcam_driver/protocol/VistaroProtocol.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumora {

class StreamSourceRecord {
public:
  ClientEntry mEntry;
  int64_t mPictureNumber = -1;
  FrameToken mToken = kNoFrameToken;
  std::u16string mSectionName;

  bool IsEmpty() const { return mToken == kNoFrameToken && mPictureNumber == -1 && mSectionName.empty(); }
  // Back to the empty record (the entry stays).
  void Clear();

  // Field coders (see WireFields.h). Read replaces this record only when the whole payload decoded.
  platform::com::NTSTATUS Write(uint8_t*& ioCursor, size_t& ioRemaining, size_t& ioTotal) const;
  platform::com::NTSTATUS Read(const uint8_t*& ioCursor, size_t& ioRemaining);
};

}  // namespace lumora
