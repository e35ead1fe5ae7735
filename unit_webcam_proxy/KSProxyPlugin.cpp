// libLumoraVistaroKSProxyPlugin.so: the in-process server of the virtual camera's property page.
#include "platform/com/ClassFactory.h"
#include "unit_webcam_proxy/VistaroPropPage.h"

using namespace platform::com;

namespace {

const CFactoryTemplate kTemplates[] = {{nullptr, &lumora::CLSID_VistaroPropPage, &lumora::VistaroPropPage::CreateInstance}};

// The installation of the driver registers the page; the library itself registers nothing.
HRESULT RegisterNothing() { return S_OK; }

}  // namespace

#define VEK_EXPORT extern "C" __attribute__((visibility("default")))

VEK_EXPORT HRESULT DllGetClassObject(REFCLSID inClsid, REFIID inIid, void** outObject) {
  return GetClassObjectFromTable(kTemplates, inClsid, inIid, outObject);
}

// S_OK when no object of the library and no lock on its class objects is left.
VEK_EXPORT HRESULT DllCanUnloadNow() {
  return LiveObjectCount() == 0 && ClassFactoryImpl::LockCount() == 0 ? S_OK : S_FALSE;
}

// Loading and unloading need nothing of the library (no thread or module state to set up).
VEK_EXPORT BOOL DllMain(void* inModule, DWORD inReason, void* inReserved) { return TRUE; }

VEK_EXPORT HRESULT DllRegisterServer() { return RegisterNothing(); }
VEK_EXPORT HRESULT DllUnregisterServer() { return RegisterNothing(); }
