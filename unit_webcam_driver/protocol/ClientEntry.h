// One streaming pin of a client application as the driver lists it: the pin's instance id, the
// format it connected with and the process that opened it.
#pragma once

#include "platform/ks/KsMedia.h"

#include <cstddef>
#include <cstdint>

namespace lumora {

struct ClientEntry {
  int32_t mPinInstanceId = 0;
  platform::ks::KS_DATAFORMAT_VIDEOINFOHEADER mFormat{};
  int64_t mProcessId = 0;
};

// Native form: the format is 8-byte aligned after the id (the wire form has no gap there).
static_assert(sizeof(ClientEntry) == 168);
static_assert(offsetof(ClientEntry, mFormat) == 8);
static_assert(offsetof(ClientEntry, mProcessId) == 160);

}  // namespace lumora
