// Installs the scripted depth-camera runtime (tools/test-depth-camera) in the machine root in force:
// its path goes into the registry's dispatch key, and this object keeps the module loaded so the
// test can script it and count its live objects. Removes the registration when it goes.
#pragma once

#include "platform/dl/DynamicLibrary.h"

#include <cstdint>
#include <string>

namespace vek::testing {

class ScopedRealSenseRuntime {
public:
  // inModulePath: the runtime module (the build passes it to the tests that use it).
  explicit ScopedRealSenseRuntime(const std::string& inModulePath);
  ~ScopedRealSenseRuntime();
  ScopedRealSenseRuntime(const ScopedRealSenseRuntime&) = delete;
  ScopedRealSenseRuntime& operator=(const ScopedRealSenseRuntime&) = delete;

  bool IsLoaded() const { return mModule.IsOpen(); }
  // The dispatch key's entry for the module goes, or comes back (it is there from construction).
  void Unregister() const;
  void Register() const;
  // See tools/test-depth-camera/TestDepthRuntime.cpp for the script's form.
  void Script(const std::string& inScript) const;
  int LiveObjects() const;
  // A counter of the runtime (see TestDepthRuntime.cpp), -1 when the module is not loaded.
  int Counter(const std::string& inName) const;
  // A device property's current value; false when it has none.
  bool Property(int32_t inId, float& outValue) const;

private:
  platform::dl::DynamicLibrary mModule;
  std::string mModulePath;
};

}  // namespace vek::testing
