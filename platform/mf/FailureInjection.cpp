#include "platform/mf/FailureInjection.h"

#include <atomic>
#include <map>
#include <mutex>

namespace platform::mf {

namespace {

struct Armed {
  HRESULT mResult;
  int mTimes;
  int mSkip;
};

struct Registry {
  std::mutex mMutex;
  std::map<std::string, Armed, std::less<>> mArmed;
  std::atomic<int> mCount{0};
};

// Never destroyed: work-queue threads may still pass an entry point while the process exits.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void InjectFailure(std::string_view inCall, HRESULT inResult, int inTimes, int inSkip) {
  if (inTimes == 0) {
    ClearInjectedFailure(inCall);
    return;
  }
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mMutex);
  registry.mArmed[std::string(inCall)] = {inResult, inTimes, inSkip < 0 ? 0 : inSkip};
  registry.mCount.store(static_cast<int>(registry.mArmed.size()));
}

void ClearInjectedFailure(std::string_view inCall) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mMutex);
  if (auto found = registry.mArmed.find(inCall); found != registry.mArmed.end()) registry.mArmed.erase(found);
  registry.mCount.store(static_cast<int>(registry.mArmed.size()));
}

void ClearInjectedFailures() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mMutex);
  registry.mArmed.clear();
  registry.mCount.store(0);
}

ScopedInjectedFailure::ScopedInjectedFailure(std::string_view inCall, HRESULT inResult, int inTimes, int inSkip)
    : mCall(inCall) {
  InjectFailure(inCall, inResult, inTimes, inSkip);
}

ScopedInjectedFailure::~ScopedInjectedFailure() { ClearInjectedFailure(mCall); }

std::optional<HRESULT> TakeInjectedFailure(std::string_view inCall) {
  Registry& registry = TheRegistry();
  if (registry.mCount.load(std::memory_order_acquire) == 0) return std::nullopt;
  std::lock_guard lock(registry.mMutex);
  auto found = registry.mArmed.find(inCall);
  if (found == registry.mArmed.end()) return std::nullopt;
  Armed& armed = found->second;
  if (armed.mSkip > 0) {
    --armed.mSkip;
    return std::nullopt;
  }
  const HRESULT result = armed.mResult;
  if (armed.mTimes > 0 && --armed.mTimes == 0) {
    registry.mArmed.erase(found);
    registry.mCount.store(static_cast<int>(registry.mArmed.size()));
  }
  return result;
}

}  // namespace platform::mf
