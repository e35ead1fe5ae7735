// Classes served by in-process servers: a library named by the default value of
// HKEY_CLASSES_ROOT\CLSID\{class id}\InprocServer32 (an absolute path) is loaded once, stays loaded
// until the process ends, and hands out its class objects through its export DllGetClassObject.
#pragma once

#include "platform/com/IUnknown.h"

namespace platform::com {

inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9);

// The export every in-process server has.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID inClsid, REFIID inIid, void** outObject);
inline constexpr const char* kDllGetClassObjectName = "DllGetClassObject";

// The class object of a registered server: REGDB_E_CLASSNOTREG when the class has no server
// registered, CO_E_DLLNOTFOUND when its library cannot be loaded (a relative path included),
// E_ACCESSDENIED when the library is refused as a file others could have changed or planted,
// CO_E_ERRORINDLL when it has no DllGetClassObject, otherwise what that export answers.
HRESULT GetInprocServerClassObject(REFCLSID inClsid, REFIID inIid, void** outObject);

}  // namespace platform::com
