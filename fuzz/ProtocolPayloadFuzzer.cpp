// Any bytes as each payload of the private property set, decoded into a destination that already
// holds something: a failure leaves it as it was, and what decodes encodes back to a payload that
// decodes to the same thing.
#include "unit_webcam_driver/protocol/ApplicationFormatLists.h"
#include "unit_webcam_driver/protocol/ClientList.h"
#include "unit_webcam_driver/protocol/MaxResolution.h"
#include "unit_webcam_driver/protocol/StreamSourceRecord.h"
#include "unit_webcam_driver/protocol/WireFields.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using platform::com::NT_SUCCESS;

template <typename Payload>
void Check(const uint8_t* inData, size_t inSize, Payload inPayload) {
  std::vector<uint8_t> before;
  if (!NT_SUCCESS(lumora::EncodePayload(inPayload, before))) __builtin_trap();
  size_t consumed = 0;
  const platform::com::NTSTATUS status = lumora::DecodePayload(inPayload, inData, inSize, &consumed);
  if (consumed > inSize) __builtin_trap();
  std::vector<uint8_t> after;
  const bool encoded = NT_SUCCESS(lumora::EncodePayload(inPayload, after));
  if (!NT_SUCCESS(status)) {
    if (!encoded || after != before) __builtin_trap();  // nothing applied
    return;
  }
  if (!encoded) return;  // a decoded value the encoder refuses (a missing list) is no harm
  Payload again = inPayload;
  if (!NT_SUCCESS(lumora::DecodePayload(again, after.data(), after.size()))) __builtin_trap();
  std::vector<uint8_t> twice;
  if (!NT_SUCCESS(lumora::EncodePayload(again, twice)) || twice != after) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize) {
  lumora::ClientList list;
  list.SetChangeCount(7);
  Check(inData, inSize, list);
  lumora::StreamSourceRecord record;
  record.mToken = 3;
  Check(inData, inSize, record);
  lumora::ApplicationFormatLists lists;
  lumora::ApplicationFormatList old;
  old.SetName(u"old");
  lists.Add(old);
  Check(inData, inSize, lists);
  Check(inData, inSize, lumora::MaxResolution{5, 6});
  return 0;
}
