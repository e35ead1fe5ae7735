// IUnknown: the root of every COM interface. Objects are reference-counted and reached through
// QueryInterface by interface id; they are destroyed by their last Release, never by delete.
#pragma once

#include "platform/com/Guid.h"

namespace platform::com {

// Every interface carries its id as kIid. An interface that derives from another interface than
// IUnknown names it as Base, so QueryInterface also answers the ancestors' ids.
class IUnknown {
public:
  static constexpr IID kIid = MakeGuid("00000000-0000-0000-C000-000000000046");

  // S_OK with an added reference, or E_NOINTERFACE with *outObject null; E_POINTER for a null
  // output.
  virtual HRESULT QueryInterface(REFIID inIid, void** outObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

protected:
  virtual ~IUnknown() = default;
};

inline constexpr IID IID_IUnknown = IUnknown::kIid;

// The id of an interface type, like __uuidof.
template <typename Interface>
inline constexpr const IID& IidOf = Interface::kIid;

// Typed QueryInterface: QueryInterfaceAs(object, &pointer).
template <typename Interface>
HRESULT QueryInterfaceAs(IUnknown* inObject, Interface** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  if (inObject == nullptr) return E_POINTER;
  return inObject->QueryInterface(IidOf<Interface>, reinterpret_cast<void**>(outObject));
}

// The class object of COM: creates instances of one class.
class IClassFactory : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("00000001-0000-0000-C000-000000000046");
  virtual HRESULT CreateInstance(IUnknown* inOuter, REFIID inIid, void** outObject) = 0;
  virtual HRESULT LockServer(BOOL inLock) = 0;
};

inline constexpr IID IID_IClassFactory = IClassFactory::kIid;

}  // namespace platform::com
