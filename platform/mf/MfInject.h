// The injection point at the top of each entry point of the layer (after its outputs are cleared).
#pragma once

#include "platform/mf/FailureInjection.h"

#define VEK_MF_INJECTION_POINT(inCall)                                           \
  do {                                                                           \
    if (auto injected_ = ::platform::mf::TakeInjectedFailure(inCall)) return *injected_; \
  } while (false)
