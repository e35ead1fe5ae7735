// The process-local running object table and the item monikers objects are registered under.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/GraphInterfaces.h"

namespace platform::dshow {

class ItemMonikerImpl : public ComObject<IMoniker> {
public:
  explicit ItemMonikerImpl(std::u16string inDisplayName) : mDisplayName(std::move(inDisplayName)) {}

  // The registered object of this name (through the running object table).
  HRESULT BindToObject(IBindCtx* inContext, IMoniker* inLeft, REFIID inIid, void** outObject) override;
  HRESULT BindToStorage(IBindCtx* inContext, IMoniker* inLeft, REFIID inIid, void** outObject) override;
  HRESULT GetDisplayName(IBindCtx* inContext, IMoniker* inLeft, LPOLESTR* outName) override;

private:
  const std::u16string mDisplayName;
};

class RunningObjectTable : public ComObject<IRunningObjectTable> {
public:
  // The one table of the process.
  static RunningObjectTable& Instance();

  HRESULT Register(DWORD inFlags, IUnknown* inObject, IMoniker* inName, DWORD* outCookie) override;
  HRESULT Revoke(DWORD inCookie) override;
  HRESULT IsRunning(IMoniker* inName) override;
  HRESULT GetObject(IMoniker* inName, IUnknown** outObject) override;

private:
  RunningObjectTable() = default;
  struct Entry {
    std::u16string mName;
    ComPtr<IUnknown> mObject;
  };
  std::mutex mMutex;
  std::map<DWORD, Entry> mEntries;
  DWORD mNextCookie = 1;
};

}  // namespace platform::dshow
