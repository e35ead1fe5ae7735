#include "vek/Profiler.h"

#include "vek/ProfileScope.h"
#include "vek/Thread.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace vek {

namespace {

struct ThreadEntry {
  std::string name;
  std::atomic<uint32_t> threadId{0};
  uint8_t kind = 0;  // 0 a thread with its own tree, 1 a pool worker
  ProfileNode* root = nullptr;
  ProfileNode* current = nullptr;
};

struct Table {
  std::recursive_mutex lock;
  std::array<ThreadEntry, Profiler::kMaxThreads> entries;
  // Entries are only appended; a reader without the lock sees those published by this count.
  std::atomic<int> count{0};
  std::atomic<int> jobOwner{-1};
  std::atomic<bool> enabled{false};
  std::atomic<bool> paused{false};
};

// Never destroyed: scopes may run on threads that outlive static destruction.
Table& TheTable() {
  static Table* table = new Table;
  return *table;
}

// Kernel + user time of the calling thread, in 100 ns units.
uint64_t ThreadTime() {
  timespec now {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<uint64_t>(now.tv_sec) * 10000000 + static_cast<uint64_t>(now.tv_nsec) / 100;
}

// The system time in 100 ns units since 1601-01-01.
uint64_t SystemTime() {
  timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return 116444736000000000ULL + static_cast<uint64_t>(now.tv_sec) * 10000000 +
         static_cast<uint64_t>(now.tv_nsec) / 100;
}

// Appends an entry under the lock; -1 when the table is full.
int Append(Table& inTable, const std::string& inName, uint32_t inThreadId, uint8_t inKind) {
  const int index = inTable.count.load();
  if (index >= Profiler::kMaxThreads) return -1;
  ThreadEntry& entry = inTable.entries[static_cast<size_t>(index)];
  entry.name = inName;
  entry.threadId.store(inThreadId);
  entry.kind = inKind;
  entry.root = nullptr;
  entry.current = nullptr;
  if (inKind == 0) {
    entry.root = new ProfileNode;
    entry.root->mTableIndex = index;
    entry.root->mThreadId = inThreadId;
    entry.current = entry.root;
    if (index == Profiler::kMaxThreads - 1) entry.name += " *MAX_PROFILE_THREADS*";
  }
  inTable.count.store(index + 1);
  return index;
}

int FindEntry(const Table& inTable, uint32_t inThreadId) {
  const int count = inTable.count.load();
  for (int i = 0; i < count; ++i) {
    if (inTable.entries[static_cast<size_t>(i)].threadId.load(std::memory_order_relaxed) == inThreadId) return i;
  }
  return -1;
}

// The thread that runs the start-up code is the main thread; it is registered unless start-up code
// of another file registered a thread first (which then put the main thread at entry 0).
const bool gMainRegistered = [] {
  Table& table = TheTable();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  if (table.count.load() == 0) Append(table, "Main Thread", GetCurrentThreadId(), 0);
  return true;
}();

}  // namespace

void Profiler::RegisterThread(const std::string& inName, uint32_t inThreadId) {
  Table& table = TheTable();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  Append(table, inName, inThreadId, 0);
}

void Profiler::RegisterWorker(int inWorkerIndex, uint32_t inThreadId) {
  Table& table = TheTable();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  if (table.count.load() == 0) Append(table, "Main Thread", GetCurrentThreadId(), 0);
  char name[32];
  std::snprintf(name, sizeof name, "Worker %d", inWorkerIndex);
  Append(table, name, inThreadId, 1);
}

void Profiler::SetJobOwner() { TheTable().jobOwner.store(FindEntry(TheTable(), GetCurrentThreadId())); }

void Profiler::ClearJobOwner() { TheTable().jobOwner.store(-1); }

int Profiler::GetJobOwner() { return TheTable().jobOwner.load(); }

void Profiler::SetRecording(bool inEnabled, bool inPaused) {
  TheTable().enabled.store(inEnabled);
  TheTable().paused.store(inPaused);
}

int Profiler::GetEntryCount() { return TheTable().count.load(); }

std::string Profiler::GetEntryName(int inIndex) {
  Table& table = TheTable();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  if (inIndex < 0 || inIndex >= table.count.load()) return {};
  return table.entries[static_cast<size_t>(inIndex)].name;
}

ProfileNode* Profiler::GetRoot(int inIndex) {
  Table& table = TheTable();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  if (inIndex < 0 || inIndex >= table.count.load()) return nullptr;
  return table.entries[static_cast<size_t>(inIndex)].root;
}

ProfileNode* Profiler::GetCurrent(int inIndex) {
  Table& table = TheTable();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  if (inIndex < 0 || inIndex >= table.count.load()) return nullptr;
  return table.entries[static_cast<size_t>(inIndex)].current;
}

int Profiler::FindThread(uint32_t inThreadId) { return FindEntry(TheTable(), inThreadId); }

void Profiler::ResetForTesting() {
  Table& table = TheTable();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  table.count.store(0);
  table.jobOwner.store(-1);
  for (ThreadEntry& entry : table.entries) entry.threadId.store(0);
  Append(table, "Main Thread", GetCurrentThreadId(), 0);
}

ProfileScope::ProfileScope(const char* inName) {
  Table& table = TheTable();
  mIndex = FindEntry(table, GetCurrentThreadId());
  if (mIndex < 0) return;
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  ThreadEntry& entry = table.entries[static_cast<size_t>(mIndex)];
  ProfileNode* parent = entry.current;
  if (!parent) {
    const int owner = table.jobOwner.load();
    if (owner >= 0 && owner < table.count.load()) parent = table.entries[static_cast<size_t>(owner)].current;
  }
  if (!parent) return;
  const std::string_view name = inName ? inName : "";
  auto known = parent->mChildren.find(name);
  if (known == parent->mChildren.end()) known = parent->mChildren.emplace(std::string(name), nullptr).first;
  ProfileNode*& child = known->second;
  if (!child) {
    child = new ProfileNode;
    child->mParent = parent;
    child->mTableIndex = mIndex;
    child->mThreadId = entry.threadId.load();
  }
  if (table.enabled.load() && !table.paused.load()) {
    child->mProcessorStart = ThreadTime();
    child->mWallStart = SystemTime();
    child->mRunning = true;
    ++child->mEntryCount;
  } else {
    child->mRunning = false;
  }
  entry.current = child;
}

ProfileScope::~ProfileScope() {
  if (mIndex < 0) return;
  Table& table = TheTable();
  std::lock_guard<std::recursive_mutex> guard(table.lock);
  ThreadEntry& entry = table.entries[static_cast<size_t>(mIndex)];
  ProfileNode* node = entry.current;
  if (!node) return;
  if (node->mRunning && table.enabled.load()) {
    const uint64_t processor = ThreadTime() - node->mProcessorStart;
    node->mProcessorTotal += processor;
    node->mWallTotal += SystemTime() - node->mWallStart;
    // A worker's node below the job owner's: its processor time counts for every ancestor too.
    if (node->mParent && node->mParent->mTableIndex != node->mTableIndex) {
      for (ProfileNode* up = node->mParent; up; up = up->mParent) up->mProcessorTotal += processor;
    }
  }
  node->mRunning = false;
  entry.current = node->mParent && node->mParent->mTableIndex == mIndex ? node->mParent : entry.root;
}

}  // namespace vek
