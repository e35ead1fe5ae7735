// Windows Management Instrumentation as its COM interfaces present it: the locator (made by
// CoCreateInstance of CLSID_WbemLocator once RegisterWbemLocator has run), the services of a
// namespace, object enumerators and class objects with their properties.
//
// Served locally: the namespaces "root\CIMV2" and "root\WMI" (optionally after "\\." or
// "\\localhost\"), names without regard to case. The classes and their properties carry the
// Windows names and come from the hardware facts of platform/sysinfo (WmiClasses.h lists them).
// Queries: a class name, an object path ("Class.Key=\"value\"") and the WQL subset
// "SELECT <properties or *> FROM <class> [WHERE <property> LIKE|= '<text>' [OR ...]]". There are
// no proxies, so CoSetProxyBlanket only checks its object.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/wintypes/HResult.h"
#include "platform/com/IUnknown.h"
#include "platform/com/Variant.h"

namespace platform::wmi {

using com::BSTR;
using com::HRESULT;
using com::IUnknown;
using com::LONG;
using com::ULONG;
using com::VARIANT;
using com::DWORD;
using com::OLECHAR;

using CIMTYPE = LONG;
inline constexpr CIMTYPE CIM_SINT32 = 3;
inline constexpr CIMTYPE CIM_STRING = 8;
inline constexpr CIMTYPE CIM_BOOLEAN = 11;
inline constexpr CIMTYPE CIM_UINT32 = 19;
inline constexpr CIMTYPE CIM_UINT64 = 21;  // handed out as text, as WMI does

// Property flavours.
inline constexpr LONG WBEM_FLAVOR_ORIGIN_LOCAL = 0x0;
inline constexpr LONG WBEM_FLAVOR_ORIGIN_SYSTEM = 0x60;

inline constexpr LONG WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
inline constexpr LONG WBEM_FLAG_FORWARD_ONLY = 0x20;
inline constexpr LONG WBEM_FLAG_SYSTEM_ONLY = 0x30;
inline constexpr LONG WBEM_FLAG_NONSYSTEM_ONLY = 0x40;
inline constexpr LONG WBEM_INFINITE = -1;

inline constexpr HRESULT WBEM_S_NO_ERROR = 0;
inline constexpr HRESULT WBEM_S_FALSE = 1;
inline constexpr HRESULT WBEM_S_NO_MORE_DATA = 0x40005;
inline constexpr HRESULT WBEM_E_FAILED = com::MakeHResult(0x80041001);
inline constexpr HRESULT WBEM_E_NOT_FOUND = com::MakeHResult(0x80041002);
inline constexpr HRESULT WBEM_E_INVALID_PARAMETER = com::MakeHResult(0x80041008);
inline constexpr HRESULT WBEM_E_INVALID_NAMESPACE = com::MakeHResult(0x8004100E);
inline constexpr HRESULT WBEM_E_INVALID_CLASS = com::MakeHResult(0x80041010);
inline constexpr HRESULT WBEM_E_INVALID_QUERY = com::MakeHResult(0x80041017);
inline constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = com::MakeHResult(0x80041018);
inline constexpr HRESULT WBEM_E_UNEXPECTED = com::MakeHResult(0x8004101D);
inline constexpr HRESULT WBEM_E_INVALID_OBJECT_PATH = com::MakeHResult(0x8004103A);

// CoSetProxyBlanket's constants.
inline constexpr DWORD RPC_C_AUTHN_NONE = 0;
inline constexpr DWORD RPC_C_AUTHN_WINNT = 10;
inline constexpr DWORD RPC_C_AUTHZ_NONE = 0;
inline constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
inline constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
inline constexpr DWORD EOAC_NONE = 0;

class IWbemClassObject : public IUnknown {
public:
  static constexpr com::IID kIid = com::MakeGuid("DC12A681-737F-11CF-884D-00AA004B2E24");
  // A property by name (case does not count): its value (a copy the caller clears), type and
  // flavour; WBEM_E_NOT_FOUND for a name the object does not have.
  virtual HRESULT Get(const OLECHAR* inName, LONG inFlags, VARIANT* outValue, CIMTYPE* outType,
                      LONG* outFlavor) = 0;
  // Property enumeration: all, WBEM_FLAG_SYSTEM_ONLY (the "__" properties) or
  // WBEM_FLAG_NONSYSTEM_ONLY. Next gives WBEM_S_NO_MORE_DATA after the last one, and
  // WBEM_E_UNEXPECTED without BeginEnumeration.
  virtual HRESULT BeginEnumeration(LONG inFlags) = 0;
  virtual HRESULT Next(LONG inFlags, BSTR* outName, VARIANT* outValue, CIMTYPE* outType, LONG* outFlavor) = 0;
  virtual HRESULT EndEnumeration() = 0;
};

class IEnumWbemClassObject : public IUnknown {
public:
  static constexpr com::IID kIid = com::MakeGuid("027947E1-D731-11CE-A357-000000000001");
  // Up to inCount objects (references the caller releases); WBEM_S_FALSE when fewer came. The
  // objects are all there at once, so the time-out never runs.
  virtual HRESULT Next(LONG inTimeout, ULONG inCount, IWbemClassObject** outObjects, ULONG* outReturned) = 0;
  // Back to the first object.
  virtual HRESULT Reset() = 0;
};

class IWbemServices : public IUnknown {
public:
  static constexpr com::IID kIid = com::MakeGuid("9556DC99-828C-11CF-A37E-00AA003240C7");
  // One instance by object path; WBEM_E_INVALID_OBJECT_PATH for a text that is not a path,
  // WBEM_E_INVALID_CLASS for a class of another namespace, WBEM_E_NOT_FOUND when none has the key.
  virtual HRESULT GetObject(const OLECHAR* inPath, LONG inFlags, void* inContext, IWbemClassObject** outObject,
                            void* outCallResult) = 0;
  // Every instance of a class; WBEM_E_INVALID_CLASS for a class this namespace does not have.
  virtual HRESULT CreateInstanceEnum(const OLECHAR* inClass, LONG inFlags, void* inContext,
                                     IEnumWbemClassObject** outEnum) = 0;
  // A query in "WQL"; WBEM_E_INVALID_QUERY_TYPE for another language, WBEM_E_INVALID_QUERY for a
  // text outside the subset or a property the class does not have.
  virtual HRESULT ExecQuery(const OLECHAR* inLanguage, const OLECHAR* inQuery, LONG inFlags, void* inContext,
                            IEnumWbemClassObject** outEnum) = 0;
};

class IWbemLocator : public IUnknown {
public:
  static constexpr com::IID kIid = com::MakeGuid("DC12A687-737F-11CF-884D-00AA004B2E24");
  // The services of a local namespace; WBEM_E_INVALID_NAMESPACE for any other. User, password,
  // locale, authority and context must be null or empty (only the caller's own rights exist).
  virtual HRESULT ConnectServer(const OLECHAR* inNamespace, const OLECHAR* inUser, const OLECHAR* inPassword,
                                const OLECHAR* inLocale, LONG inFlags, const OLECHAR* inAuthority, void* inContext,
                                IWbemServices** outServices) = 0;
};

inline constexpr com::CLSID CLSID_WbemLocator = com::MakeGuid("4590F811-1D3A-11D0-891F-00AA004B2E24");
inline constexpr com::IID IID_IWbemLocator = IWbemLocator::kIid;

// Puts the locator class into the process's class table (more calls change nothing).
void RegisterWbemLocator();

// E_INVALIDARG for a null proxy, else S_OK: calls are local and run with the caller's rights.
HRESULT CoSetProxyBlanket(IUnknown* inProxy, DWORD inAuthnService, DWORD inAuthzService, const OLECHAR* inPrincipal,
                          DWORD inAuthnLevel, DWORD inImpLevel, void* inAuthInfo, DWORD inCapabilities);

}  // namespace platform::wmi
