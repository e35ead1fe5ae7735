#include "vek/Mutex.h"

#include <cerrno>
#include <ctime>

namespace vek {

Mutex::Mutex() {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return;
  // Robust, so a holder that ends is seen as abandoned instead of blocking every later taker.
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  mValid = pthread_mutex_init(&mMutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
}

Mutex::~Mutex() {
  if (mValid) pthread_mutex_destroy(&mMutex);
}

void Mutex::Lock() { TryLock(kInfinite); }

void Mutex::Unlock() {
  if (mValid) pthread_mutex_unlock(&mMutex);
}

bool Mutex::TryLock(uint32_t inMilliseconds) {
  if (!mValid) return false;
  int result;
  if (inMilliseconds == kInfinite) {
    result = pthread_mutex_lock(&mMutex);
  } else if (inMilliseconds == 0) {
    result = pthread_mutex_trylock(&mMutex);
  } else {
    timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += inMilliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(inMilliseconds % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000;
    }
    result = pthread_mutex_clocklock(&mMutex, CLOCK_MONOTONIC, &deadline);
  }
  if (result == EOWNERDEAD) {
    // Abandoned: the caller owns it now; make it usable again for everyone after.
    pthread_mutex_consistent(&mMutex);
    return true;
  }
  return result == 0;
}

}  // namespace vek
