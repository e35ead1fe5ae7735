// The class-factory table of an in-process server: one template per class (name, class id, how
// to make an instance), the class object that serves one template, and the registration of a
// table in the class table behind CoCreateInstance.
#pragma once

#include <span>

#include "platform/com/ClassTable.h"
#include "platform/com/ComObject.h"
#include "platform/com/Unknown.h"

namespace platform::com {

// Makes one instance (reference count 0, as CUnknown starts) and reports failures in *outResult.
using NewComObjectFunction = CUnknown* (*)(IUnknown* inOuter, HRESULT* outResult);

struct CFactoryTemplate {
  const char16_t* mName;
  const CLSID* mClsid;
  NewComObjectFunction mCreate;
};

class ClassFactoryImpl : public ComObject<IClassFactory> {
public:
  explicit ClassFactoryImpl(const CFactoryTemplate& inTemplate) : mTemplate(inTemplate) {}

  HRESULT CreateInstance(IUnknown* inOuter, REFIID inIid, void** outObject) override;
  HRESULT LockServer(BOOL inLock) override;

  // Servers may unload when no object and no lock is left.
  static long LockCount();

private:
  const CFactoryTemplate& mTemplate;
};

// The class object of inClsid from a table (DllGetClassObject): CLASS_E_CLASSNOTAVAILABLE when the
// table has no such class.
HRESULT GetClassObjectFromTable(std::span<const CFactoryTemplate> inTable, REFCLSID inClsid, REFIID inIid,
                                void** outObject);

// Puts every class of the table into the process's class table. The table must outlive them.
void RegisterFactoryTemplates(std::span<const CFactoryTemplate> inTable);

}  // namespace platform::com
