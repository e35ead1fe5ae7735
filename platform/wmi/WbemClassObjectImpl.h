// One instance as a class object: its properties in the class's order after the system ones
// ("__CLASS", "__NAMESPACE", "__PATH", "__RELPATH", "__SERVER").
#pragma once

#include "platform/com/ComObject.h"
#include "platform/wmi/Wbem.h"
#include "platform/wmi/WmiClasses.h"

namespace platform::wmi {

class WbemClassObjectImpl : public com::ComObject<IWbemClassObject> {
public:
  WbemClassObjectImpl(const WmiClassInfo& inClass, WmiInstance inInstance);

  HRESULT Get(const OLECHAR* inName, LONG inFlags, VARIANT* outValue, CIMTYPE* outType, LONG* outFlavor) override;
  HRESULT BeginEnumeration(LONG inFlags) override;
  HRESULT Next(LONG inFlags, BSTR* outName, VARIANT* outValue, CIMTYPE* outType, LONG* outFlavor) override;
  HRESULT EndEnumeration() override;

private:
  struct Entry {
    WmiProperty mProperty;
    bool mSystem;
  };
  static void Hand(const Entry& inEntry, VARIANT* outValue, CIMTYPE* outType, LONG* outFlavor);

  std::vector<Entry> mEntries;
  bool mEnumerating = false;
  LONG mEnumFlags = 0;
  size_t mNext = 0;
};

}  // namespace platform::wmi
