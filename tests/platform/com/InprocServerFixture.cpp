// An in-process server for the class-creation tests: one class in its factory table that answers
// IProbe and can be aggregated.
#include "platform/com/ClassFactory.h"

#include "tests/platform/com/InprocServerFixture.h"

using namespace platform::com;

namespace {

class Probe : public IProbe, public CUnknown {
public:
  explicit Probe(IUnknown* inOuter) : CUnknown("Probe", inOuter) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override {
    if (inIid == IidOf<IProbe>) return GetInterface(static_cast<IProbe*>(this), outObject);
    return CUnknown::NonDelegatingQueryInterface(inIid, outObject);
  }
  int Answer() override { return kProbeAnswer; }
};

CUnknown* CreateProbe(IUnknown* inOuter, HRESULT* outResult) { return new Probe(inOuter); }

const CFactoryTemplate kTemplates[] = {{u"Probe", &kProbeClsid, &CreateProbe}};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID inClsid, REFIID inIid,
                                                                           void** outObject) {
  return GetClassObjectFromTable(kTemplates, inClsid, inIid, outObject);
}
