// What CoCreateInstance means here: classes come from an in-process table (the stand-in layers
// register theirs, tests register fakes), else from an in-process server named in the registry
// (InprocServer.h). No apartments: CoInitializeEx and CoUninitialize only keep the thread's count.
#pragma once

#include <functional>

#include "platform/com/IUnknown.h"

namespace platform::com {

// Creates one instance and answers QueryInterface(inIid) on it (the creator keeps no reference).
using ClassCreator = std::function<HRESULT(REFIID inIid, void** outObject)>;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// Adds or replaces the class. Returns the previous creator's presence (true when one was replaced).
bool RegisterClass(REFCLSID inClsid, ClassCreator inCreator);
// Removes the class; false when it was not registered.
bool UnregisterClass(REFCLSID inClsid);
bool IsClassRegistered(REFCLSID inClsid);

// Registers a class for the life of the object (tests, scoped fakes); the previous creator, if
// any, comes back when it goes.
class ScopedClassRegistration {
public:
  ScopedClassRegistration(REFCLSID inClsid, ClassCreator inCreator);
  ~ScopedClassRegistration();
  ScopedClassRegistration(const ScopedClassRegistration&) = delete;
  ScopedClassRegistration& operator=(const ScopedClassRegistration&) = delete;

private:
  CLSID mClsid;
  ClassCreator mPrevious;
};

// The table first (CLASS_E_NOAGGREGATION with an outer object), then with CLSCTX_INPROC_SERVER a
// registered in-process server, whose class object may aggregate. REGDB_E_CLASSNOTREG for a class
// neither knows or a context without an in-process bit, E_POINTER for a null output.
HRESULT CoCreateInstance(REFCLSID inClsid, IUnknown* inOuter, DWORD inContext, REFIID inIid,
                         void** outObject);

template <typename Interface>
HRESULT CoCreateInstanceAs(REFCLSID inClsid, Interface** outObject) {
  return CoCreateInstance(inClsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<Interface>,
                          reinterpret_cast<void**>(outObject));
}

// S_OK on a thread's first call, S_FALSE on later ones; each successful call needs a
// CoUninitialize. Both models are accepted (there are no apartments), but a thread keeps the model
// of its first call: another one is RPC_E_CHANGED_MODE, as on Windows.
HRESULT CoInitializeEx(void* inReserved, DWORD inModel);
HRESULT CoInitialize(void* inReserved);
void CoUninitialize();

}  // namespace platform::com
