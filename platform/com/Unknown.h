// CUnknown: the reference counting of the DirectShow base classes and of the property-page bases.
// An object answers its own interfaces through NonDelegatingQueryInterface; when it is part of an
// outer object (a pin of a filter, an aggregated helper) its public IUnknown delegates to the outer.
#pragma once

#include <atomic>

#include "platform/com/IUnknown.h"

namespace platform::com {

class INonDelegatingUnknown {
public:
  virtual HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

protected:
  virtual ~INonDelegatingUnknown() = default;
};

class CUnknown : public INonDelegatingUnknown {
public:
  // inOuter null: the object is its own owner. The count starts at 0; the creator's
  // QueryInterface or AddRef takes the first reference.
  CUnknown(const char* inName, IUnknown* inOuter);
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;
  ~CUnknown() override;

  // IUnknown only; derived classes answer their interfaces and call this for the rest.
  HRESULT NonDelegatingQueryInterface(REFIID inIid, void** outObject) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // The IUnknown that QueryInterface, AddRef and Release go to.
  IUnknown* GetOwner() const { return mOwner; }
  const char* Name() const { return mName; }

protected:
  std::atomic<long> mRefCount{0};

private:
  // The non-delegating side seen as an IUnknown (what an outer object holds).
  class Inner;
  const char* mName;
  IUnknown* mOwner;
  Inner* mInner;
};

// Hands out inInterface with a reference added (through its own AddRef, so through the owner).
HRESULT GetInterface(IUnknown* inInterface, void** outObject);

// Answers the IUnknown methods through the owner: put inside a class that derives from CUnknown
// and from COM interfaces.
#define DECLARE_IUNKNOWN                                                              \
  HRESULT QueryInterface(::platform::com::REFIID inIid, void** outObject) override { \
    return GetOwner()->QueryInterface(inIid, outObject);                              \
  }                                                                                   \
  ::platform::com::ULONG AddRef() override { return GetOwner()->AddRef(); }           \
  ::platform::com::ULONG Release() override { return GetOwner()->Release(); }

}  // namespace platform::com
