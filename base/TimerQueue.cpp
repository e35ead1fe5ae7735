#include "vek/TimerQueue.h"

#include "base/AutoResetEvent.h"
#include "vek/AutoLock.h"
#include "vek/AutoUnlock.h"
#include "vek/CriticalSection.h"
#include "vek/StopWatch.h"
#include "vek/Thread.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vek {

namespace {

struct TimerEntry {
  double due;
  std::unique_ptr<VirtualCallback<void>> callback;
  int key;
};

constexpr int64_t kNoKey = INT64_MIN;

struct Queue {
  StopWatch clock;
  std::vector<TimerEntry> entries;  // ascending by due time
  CriticalSection lock;
  detail::AutoResetEvent wake;
  std::atomic<int32_t> keyCounter{0};
  std::atomic<int64_t> runningKey{kNoKey};
  std::atomic<uint32_t> runningThread{0};
  std::atomic<unsigned> wakeCount{0};
  std::unique_ptr<Thread> runner;
  bool quit = false;  // under the lock

  double Earliest() {
    AutoLock guard(lock);  // taken again inside Schedule: the section is recursive
    return entries.empty() ? TimerQueue::kNever : entries.front().due;
  }
  void Run();
};

// Never destroyed, so a Cancel from another object's destructor at exit still finds it; the
// runner is stopped at exit before the other static objects go.
Queue& TheQueue() {
  static Queue* queue = new Queue;
  return *queue;
}

// Started with the process, so Now counts from there.
const bool gClockStarted = (TheQueue(), true);

void StopRunner() {
  Queue& queue = TheQueue();
  std::unique_ptr<Thread> runner;
  {
    AutoLock guard(queue.lock);
    queue.quit = true;
    runner = std::move(queue.runner);
  }
  queue.wake.Set();
  runner.reset();  // waits for the runner
  AutoLock guard(queue.lock);
  queue.entries.clear();
}

void Queue::Run() {
  AutoLock guard(lock);
  while (!quit) {
    const double now = clock.GetElapsedMs();
    if (!entries.empty() && entries.front().due <= now) {
      TimerEntry entry = std::move(entries.front());
      entries.erase(entries.begin());
      // Recorded under the lock, so a Cancel that no longer finds the entry waits for the call.
      runningKey.store(entry.key);
      runningThread.store(GetCurrentThreadId());
      {
        AutoUnlock unlocked(guard);
        entry.callback->Invoke();
        entry.callback.reset();
        runningThread.store(0);
        runningKey.store(kNoKey);
      }
      continue;
    }
    const double wait = entries.empty() ? -1.0 : entries.front().due - now;
    AutoUnlock unlocked(guard);
    if (wait < 0)
      wake.Wait();
    else
      wake.WaitFor(std::chrono::microseconds(static_cast<int64_t>(wait * 1000.0) + 1));
  }
}

void StartRunnerLocked(Queue& ioQueue) {
  if (ioQueue.runner || ioQueue.quit) return;
  ioQueue.runner = std::make_unique<Thread>(Thread::kInfinite);
  if (ioQueue.runner->Start(NewMemberCallback(&ioQueue, &Queue::Run), Thread::kNormal)) {
    std::atexit(StopRunner);
  } else {
    ioQueue.runner.reset();
  }
}

}  // namespace

int TimerQueue::NewKey() { return TheQueue().keyCounter.fetch_add(1) + 1; }

double TimerQueue::Now() {
  Queue& queue = TheQueue();
  AutoLock guard(queue.lock);
  return queue.clock.GetElapsedMs();
}

void TimerQueue::Schedule(double inDue, std::unique_ptr<VirtualCallback<void>> inCallback, int inKey) {
  Queue& queue = TheQueue();
  AutoLock guard(queue.lock);
  StartRunnerLocked(queue);
  const double before = queue.Earliest();

  const double due = inDue < 0 ? queue.clock.GetElapsedMs() - inDue : inDue;
  auto found =
      std::find_if(queue.entries.begin(), queue.entries.end(), [&](const TimerEntry& e) { return e.key == inKey; });
  if (found == queue.entries.end()) {
    queue.entries.push_back(TimerEntry{due, std::move(inCallback), inKey});
  } else if (found->due > due) {
    found->due = due;
    found->callback = std::move(inCallback);
  } else {
    inCallback.reset();
  }
  std::stable_sort(queue.entries.begin(), queue.entries.end(),
                   [](const TimerEntry& a, const TimerEntry& b) { return a.due < b.due; });

  if (queue.Earliest() < before) Wake();
}

void TimerQueue::Cancel(int inKey) {
  Queue& queue = TheQueue();
  {
    AutoLock guard(queue.lock);
    auto found =
        std::find_if(queue.entries.begin(), queue.entries.end(), [&](const TimerEntry& e) { return e.key == inKey; });
    if (found != queue.entries.end()) queue.entries.erase(found);
  }
  if (queue.runningThread.load() == GetCurrentThreadId()) return;
  while (queue.runningKey.load() == inKey) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void TimerQueue::Wake() {
  Queue& queue = TheQueue();
  AutoLock guard(queue.lock);
  queue.wakeCount.fetch_add(1);
  queue.wake.Set();
}

double TimerQueue::DueTimeOf(int inKey) {
  Queue& queue = TheQueue();
  AutoLock guard(queue.lock);
  for (const TimerEntry& entry : queue.entries) {
    if (entry.key == inKey) return entry.due;
  }
  return kNever;
}

int TimerQueue::EntryCount() {
  Queue& queue = TheQueue();
  AutoLock guard(queue.lock);
  return static_cast<int>(queue.entries.size());
}

int TimerQueue::KeyAt(int inPosition) {
  Queue& queue = TheQueue();
  AutoLock guard(queue.lock);
  if (inPosition < 0 || inPosition >= static_cast<int>(queue.entries.size())) return 0;
  return queue.entries[static_cast<size_t>(inPosition)].key;
}

unsigned TimerQueue::WakeCount() { return TheQueue().wakeCount.load(); }

}  // namespace vek
