// Something that makes the calling thread act as another user until it is stopped, and holds a
// key of that user's registry hive meanwhile.
#pragma once

#include "platform/registry/RegistryTypes.h"

namespace vek {

class Impersonator {
public:
  virtual ~Impersonator() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // The user's hive while impersonating, else null.
  virtual platform::registry::HKEY GetKey() = 0;
};

}  // namespace vek
