// What the in-process server fixture serves.
#pragma once

#include "platform/com/IUnknown.h"

class IProbe : public platform::com::IUnknown {
public:
  static constexpr platform::com::IID kIid = platform::com::MakeGuid("5E1A7C02-0000-4000-8000-00000000B001");
  virtual int Answer() = 0;
};

inline constexpr platform::com::CLSID kProbeClsid = platform::com::MakeGuid("5E1A7C02-0000-4000-8000-00000000C001");
inline constexpr int kProbeAnswer = 42;
