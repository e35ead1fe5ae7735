// DirectShow device enumeration: the system device enumerator (ICreateDevEnum), moniker
// enumerators and device monikers, and the device categories the system asks for.
//
// A category lists the device records in it (in arrival order; a record in both the capture and
// the video kernel categories is a video input device), then the software instances registered
// under HKEY_CLASSES_ROOT\CLSID\{category}\Instance\<name> (in name order).
#pragma once

#include "platform/com/ClassTable.h"
#include "platform/com/IPropertyBag.h"
#include "platform/ks/KsMedia.h"

namespace platform::devices {
struct DeviceRecord;
}

namespace platform::dshow {

using namespace platform::com;

using ks::CLSID_SystemDeviceEnum;
using ks::CLSID_VideoInputDeviceCategory;
inline constexpr CLSID CLSID_LegacyAmFilterCategory = MakeGuid("083863F1-70DE-11D0-BD40-00A0C911CE86");
inline constexpr CLSID CLSID_VideoCompressorCategory = MakeGuid("33D9A760-90C8-11D0-BD43-00A0C911CE86");
inline constexpr CLSID CLSID_AudioCompressorCategory = MakeGuid("33D9A761-90C8-11D0-BD43-00A0C911CE86");
inline constexpr CLSID CLSID_AudioInputDeviceCategory = MakeGuid("33D9A762-90C8-11D0-BD43-00A0C911CE86");
inline constexpr CLSID CLSID_AudioRendererCategory = MakeGuid("E0F158E1-CB04-11D0-BD4E-00A0C911CE86");
inline constexpr CLSID CLSID_MidiRendererCategory = MakeGuid("4EFE2452-168A-11D1-BC76-00C04FB9453B");
inline constexpr CLSID CLSID_TransmitCategory = MakeGuid("CC7BFB41-F175-11D1-A392-00E0291F3959");
inline constexpr CLSID CLSID_DeviceControlCategory = MakeGuid("CC7BFB46-F175-11D1-A392-00E0291F3959");

// Bind contexts are accepted and ignored: binding needs no state here.
class IBindCtx;

class IPersist : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("0000010C-0000-0000-C000-000000000046");
  virtual HRESULT GetClassID(CLSID* outClassId) = 0;
};

// What a device's filter implements to learn which device it stands for: BindToObject hands it
// the device's property bag, which also holds "Endpoint" (the socket or node to open) and
// "Transport" ("ks", "v4l2" or "testpattern"; a test pattern adds "Pattern" and "Formats", its
// format list in the device records' text form) and, for a device with property pages,
// "PropertyPages" (their class ids joined by ';').
class IPersistPropertyBag : public IPersist {
public:
  using Base = IPersist;
  static constexpr IID kIid = MakeGuid("37D84F60-42CB-11CE-8135-00AA004BB851");
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(IPropertyBag* inBag, IErrorLog* inErrorLog) = 0;
  virtual HRESULT Save(IPropertyBag* inBag, BOOL inClearDirty, BOOL inSaveAll) = 0;
};

// The part of a moniker that device enumeration uses.
class IMoniker : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("0000000F-0000-0000-C000-000000000046");
  // Creates the device's object (its CLSID through the class table), loads it with the device's
  // property bag when it implements IPersistPropertyBag, and answers inIid. A device without a
  // class is MK_E_NOOBJECT.
  virtual HRESULT BindToObject(IBindCtx* inContext, IMoniker* inLeft, REFIID inIid, void** outObject) = 0;
  // IID_IPropertyBag: a bag of "FriendlyName", "DevicePath", "CLSID" and "Description" (those the
  // device has); other interfaces are E_NOINTERFACE.
  virtual HRESULT BindToStorage(IBindCtx* inContext, IMoniker* inLeft, REFIID inIid, void** outObject) = 0;
  // "@device:pnp:<device path>" for a device, "@device:sw:{category}\<instance>" for a software
  // instance; the caller frees it with CoTaskMemFree.
  virtual HRESULT GetDisplayName(IBindCtx* inContext, IMoniker* inLeft, LPOLESTR* outName) = 0;
};

class IEnumMoniker : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("00000102-0000-0000-C000-000000000046");
  // S_OK when all inCount monikers came, S_FALSE when fewer did.
  virtual HRESULT Next(ULONG inCount, IMoniker** outMonikers, ULONG* outFetched) = 0;
  virtual HRESULT Skip(ULONG inCount) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMoniker** outEnum) = 0;
};

class ICreateDevEnum : public IUnknown {
public:
  static constexpr IID kIid = MakeGuid("29840822-5B84-11D0-BD3B-00A0C911CE86");
  // S_OK with an enumerator over the category's devices as they are now; S_FALSE with a null
  // enumerator when the category is empty.
  virtual HRESULT CreateClassEnumerator(REFCLSID inCategory, IEnumMoniker** outEnum, DWORD inFlags) = 0;
};

inline constexpr HRESULT MK_E_NOOBJECT = MakeHResult(0x800401E5);

// Whether a device record is listed in a category, by the rule CreateClassEnumerator applies.
bool IsDeviceInCategory(const devices::DeviceRecord& inRecord, REFCLSID inCategory);

// Registers CLSID_SystemDeviceEnum in the class table; a program calls it once at start.
void RegisterSystemDeviceEnum();

}  // namespace platform::dshow
