#include "platform/com/ClassTable.h"

#include "platform/com/ComPtr.h"
#include "platform/com/InprocServer.h"

#include <map>
#include <mutex>

namespace platform::com {

namespace {

struct Table {
  std::mutex mutex;
  std::map<CLSID, ClassCreator> classes;
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: objects may be created during exit
  return *table;
}

struct ThreadState {
  int initCount = 0;
  DWORD model = 0;
};
thread_local ThreadState tThread;

constexpr DWORD kModelBits = COINIT_APARTMENTTHREADED;

}  // namespace

bool RegisterClass(REFCLSID inClsid, ClassCreator inCreator) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  auto [it, inserted] = table.classes.insert_or_assign(inClsid, std::move(inCreator));
  return !inserted;
}

bool UnregisterClass(REFCLSID inClsid) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  return table.classes.erase(inClsid) > 0;
}

bool IsClassRegistered(REFCLSID inClsid) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  return table.classes.count(inClsid) > 0;
}

ScopedClassRegistration::ScopedClassRegistration(REFCLSID inClsid, ClassCreator inCreator)
    : mClsid(inClsid) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  auto it = table.classes.find(inClsid);
  if (it != table.classes.end()) mPrevious = std::move(it->second);
  table.classes[inClsid] = std::move(inCreator);
}

ScopedClassRegistration::~ScopedClassRegistration() {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  if (mPrevious) {
    table.classes[mClsid] = std::move(mPrevious);
  } else {
    table.classes.erase(mClsid);
  }
}

HRESULT CoCreateInstance(REFCLSID inClsid, IUnknown* inOuter, DWORD inContext, REFIID inIid,
                         void** outObject) {
  if (outObject == nullptr) return E_POINTER;
  *outObject = nullptr;
  if ((inContext & CLSCTX_INPROC) == 0) return REGDB_E_CLASSNOTREG;
  ClassCreator creator;
  {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    auto it = table.classes.find(inClsid);
    if (it != table.classes.end()) creator = it->second;  // called outside the lock: a creator may create further classes
  }
  if (!creator) {
    if ((inContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    ComPtr<IClassFactory> factory;
    HRESULT result = GetInprocServerClassObject(inClsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddress());
    if (FAILED(result)) return result;
    result = factory->CreateInstance(inOuter, inIid, outObject);
    if (FAILED(result)) *outObject = nullptr;
    return result;
  }
  if (inOuter != nullptr) return CLASS_E_NOAGGREGATION;
  HRESULT result = creator(inIid, outObject);
  if (FAILED(result)) *outObject = nullptr;
  return result;
}

HRESULT CoInitializeEx(void* inReserved, DWORD inModel) {
  if (inReserved != nullptr) return E_INVALIDARG;
  DWORD model = inModel & kModelBits;
  if (tThread.initCount > 0) {
    if (tThread.model != model) return RPC_E_CHANGED_MODE;
    ++tThread.initCount;
    return S_FALSE;
  }
  tThread.model = model;
  tThread.initCount = 1;
  return S_OK;
}

HRESULT CoInitialize(void* inReserved) { return CoInitializeEx(inReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (tThread.initCount > 0) --tThread.initCount;
}

}  // namespace platform::com
