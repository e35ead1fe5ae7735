// The operations of a pin's state that the pin's dispatch and the device call.
#pragma once

#include "platform/ks/KsFramework.h"

namespace lumora::driver {

class TokenList;

class PinContextBase {
public:
  virtual ~PinContextBase();
  virtual void TakeTokens(TokenList& ioList);
  virtual platform::com::NTSTATUS OnRun();
  virtual platform::com::NTSTATUS OnPause();
  virtual platform::com::NTSTATUS OnAcquire();
  virtual platform::com::NTSTATUS OnStop();
  virtual void Process(platform::ks::PKSPROCESSPIN inProcessPin) = 0;
};

}  // namespace lumora::driver
