#include "vek/Persistent.h"

#include <map>
#include <mutex>

namespace vek {

namespace {

struct ClassTable {
  std::mutex mLock;
  std::map<std::string, Persistent::Factory> mFactories;
};

// Built on first use, so classes may register from any file's start-up code.
ClassTable& Classes() {
  static ClassTable* table = new ClassTable;
  return *table;
}

}  // namespace

Persistent::~Persistent() {
  if (mPendingUpdate) mPendingUpdate->RemoveReference();
}

void Persistent::SetPendingUpdate(Persistent* inUpdate) {
  if (inUpdate) inUpdate->AddReference();
  Persistent* old = mPendingUpdate;
  mPendingUpdate = inUpdate;
  if (old) old->RemoveReference();
}

bool Persistent::RegisterClass(const std::string& inName, Factory inFactory) {
  ClassTable& table = Classes();
  std::lock_guard<std::mutex> lock(table.mLock);
  table.mFactories[inName] = inFactory;
  return true;
}

Persistent* Persistent::CreateByClassName(const std::string& inName) {
  ClassTable& table = Classes();
  Factory factory = nullptr;
  {
    std::lock_guard<std::mutex> lock(table.mLock);
    auto found = table.mFactories.find(inName);
    if (found != table.mFactories.end()) factory = found->second;
  }
  return factory ? factory() : nullptr;
}

}  // namespace vek
