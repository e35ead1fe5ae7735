#include "vek/Thread.h"

#include "vek/Diagnostics.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vek {

namespace detail {

// What the thread and its owner share; it lives as long as either needs it.
struct ThreadState {
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  bool go = false;  // the owner has recorded the thread; the body may run
  bool ended = false;
  std::atomic<uint32_t> threadId{0};
  std::thread thread;
  // The body of a thread left to run on its own, kept alive until the thread is gone.
  std::unique_ptr<VirtualCallback<void>> orphanBody;
};

}  // namespace detail

namespace {

// Nice values of the levels 1 to 6 (level 0 is the idle scheduling class).
int NiceOfLevel(int inLevel) {
  switch (inLevel) {
    case Thread::kLowest: return 10;
    case Thread::kBelowNormal: return 5;
    case Thread::kAboveNormal: return -5;
    case Thread::kHighest: return -10;
    case Thread::kTimeCritical: return -20;
    default: return 0;
  }
}

void ApplyPriority(uint32_t inThreadId, int inLevel) {
  if (inThreadId == 0) return;
  const pid_t tid = static_cast<pid_t>(inThreadId);
  sched_param param {};
  if (inLevel == Thread::kIdle) {
    sched_setscheduler(tid, SCHED_IDLE, &param);
    return;
  }
  // Raising needs a privilege the process may not have; the thread then keeps what it has.
  sched_setscheduler(tid, SCHED_OTHER, &param);
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceOfLevel(inLevel));
}

}  // namespace

uint32_t GetCurrentThreadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

Thread::Thread(uint32_t inStopTimeout)
    : mStopTimeout(inStopTimeout) {}

Thread::~Thread() {
  if (!IsFinished() && !Wait(mStopTimeout) && !IsFinished()) Terminate();
  if (detail::ThreadState* state = mHandle.mHandle.get()) {
    bool ended;
    {
      std::lock_guard<std::mutex> guard(state->lock);
      ended = state->ended;
    }
    // A thread that has not ended (marked finished, or destroying its own object) may still be in
    // its body or not yet in it: the body goes with the thread's state and ends with the thread.
    if (!ended) state->orphanBody = std::move(mBody);
    if (state->thread.joinable()) {
      if (ended && !IsCurrentThread())
        state->thread.join();
      else
        state->thread.detach();
    }
  }
  mBody.reset();
}

bool Thread::Start(std::unique_ptr<VirtualCallback<void>> inBody, int inLevel) {
  if (mHandle.mHandle && mHandle.mHandle->thread.joinable()) {
    // Callers start each object once; an earlier thread is left to itself with its body.
    mHandle.mHandle->orphanBody = std::move(mBody);
    mHandle.mHandle->thread.detach();
  }
  mBody = std::move(inBody);
  mLevel = inLevel;
  mHandle = ThreadHandle {};

  auto state = std::make_shared<detail::ThreadState>();
  VirtualCallback<void>* body = mBody.get();
  try {
    state->thread = std::thread([state, body] {
      {
        std::lock_guard<std::mutex> guard(state->lock);
        state->threadId.store(GetCurrentThreadId());
        state->started = true;
      }
      state->changed.notify_all();
      {
        std::unique_lock<std::mutex> lock(state->lock);
        state->changed.wait(lock, [&] { return state->go; });
      }
      if (body) body->Invoke();
      {
        std::lock_guard<std::mutex> guard(state->lock);
        state->ended = true;
      }
      state->changed.notify_all();
    });
  } catch (const std::system_error&) {
    return false;
  }
  {
    std::unique_lock<std::mutex> lock(state->lock);
    state->changed.wait(lock, [&] { return state->started; });
  }
  mHandle.mThreadId = state->threadId.load();
  mHandle.mHandle = state;
  ApplyPriority(mHandle.mThreadId, mLevel);
  // The body starts only now, so it sees its own identifier and its level from its first step.
  {
    std::lock_guard<std::mutex> guard(state->lock);
    state->go = true;
  }
  state->changed.notify_all();
  return true;
}

void Thread::SetPriority(int inLevel) {
  mLevel = inLevel;
  if (IsRunning()) ApplyPriority(mHandle.mThreadId, inLevel);
}

bool Thread::Wait(uint32_t inMilliseconds) {
  if (IsFinished()) return true;
  detail::ThreadState* state = mHandle.mHandle.get();
  if (!state) return true;
  std::unique_lock<std::mutex> lock(state->lock);
  if (inMilliseconds == kInfinite) {
    state->changed.wait(lock, [&] { return state->ended; });
    return true;
  }
  return state->changed.wait_for(lock, std::chrono::milliseconds(inMilliseconds), [&] { return state->ended; });
}

void Thread::Terminate() {
  if (IsFinished()) return;
  detail::ThreadState* state = mHandle.mHandle.get();
  if (state) {
    bool ended;
    {
      std::lock_guard<std::mutex> guard(state->lock);
      ended = state->ended;
    }
    if (!ended) {
      // There is no safe way to end a thread from outside: leave it to itself with its body.
      DebugPrint("Thread %u did not end in time; it is left to run on its own\n", mHandle.mThreadId);
      state->orphanBody = std::move(mBody);
    }
    if (state->thread.joinable()) {
      if (ended && !IsCurrentThread())
        state->thread.join();
      else
        state->thread.detach();
    }
  }
  MarkFinished();
  mHandle = ThreadHandle {};
}

void Thread::MarkFinished() { mFinished.store(true); }

bool Thread::IsFinished() const { return mFinished.load(); }

bool Thread::IsCurrentThread() const {
  return mHandle.mThreadId != 0 && mHandle.mThreadId == GetCurrentThreadId();
}

bool Thread::IsRunning() const {
  detail::ThreadState* state = mHandle.mHandle.get();
  if (!state) return false;
  std::lock_guard<std::mutex> guard(state->lock);
  return state->started && !state->ended;
}

}  // namespace vek
