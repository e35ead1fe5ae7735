#include "vek/ShutdownManager.h"

#include "vek/AutoLock.h"

#include <chrono>
#include <thread>

namespace vek {

void ShutdownManager::Lock() {
  AutoLock guard(mLock);
  if (!mFinished.load(std::memory_order_relaxed)) ++mUsers;
}

void ShutdownManager::Unlock() {
  AutoLock guard(mLock);
  if (mFinished.load(std::memory_order_relaxed)) return;
  --mUsers;
  if (mRequested.load(std::memory_order_relaxed) && mUsers == 0) mFinished.store(true, std::memory_order_release);
}

void ShutdownManager::RequestShutdown() {
  AutoLock guard(mLock);
  mRequested.store(true, std::memory_order_release);
  if (mUsers == 0) mFinished.store(true, std::memory_order_release);
}

void ShutdownManager::WaitUntilFinished() {
  while (!IsFinished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int ShutdownManager::GetUserCount() {
  AutoLock guard(mLock);
  return mUsers;
}

}  // namespace vek
