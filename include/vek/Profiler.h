// The profiler: a table of up to 20 registered threads, each with a tree of named nodes that
// mirrors the nesting of its profile scopes. Pool workers have no tree of their own: while a
// thread holds the worker pool, scopes on the workers attach below that thread's current node.
// Recording of times is off unless switched on, so by default scopes only walk the trees.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vek {

// One node of a thread's tree; owned by its parent's child map and never freed. The map is looked
// up by a scope's name as it stands, so entering a known scope allocates nothing.
struct ProfileNode {
  std::map<std::string, ProfileNode*, std::less<>> mChildren;
  ProfileNode* mParent = nullptr;
  uint64_t mProcessorStart = 0;  // kernel + user time at entry, 100 ns units
  uint64_t mWallStart = 0;       // system time at entry, 100 ns units since 1601
  uint64_t mProcessorTotal = 0;
  uint64_t mWallTotal = 0;
  bool mRunning = false;
  int mTableIndex = -1;
  uint32_t mThreadId = 0;
  uint32_t mEntryCount = 0;
};

class Profiler {
public:
  static constexpr int kMaxThreads = 20;

  // Appends a thread with a tree of its own; the 20th gets " *MAX_PROFILE_THREADS*" after its
  // name; beyond that nothing is registered.
  static void RegisterThread(const std::string& inName, uint32_t inThreadId);
  // Appends pool worker i ("Worker %d", no tree); registers the calling thread as "Main Thread"
  // first when the table is empty.
  static void RegisterWorker(int inWorkerIndex, uint32_t inThreadId);
  // The job owner: the table entry of the thread that holds the worker pool (-1 when none).
  static void SetJobOwner();
  static void ClearJobOwner();
  static int GetJobOwner();

  // The recording switches (both off: no code of the system turns recording on).
  static void SetRecording(bool inEnabled, bool inPaused);

  // Reading the table: the entry count, an entry's name, tree root and current node, and the
  // entry of a thread (-1 when it is not registered).
  static int GetEntryCount();
  static std::string GetEntryName(int inIndex);
  static ProfileNode* GetRoot(int inIndex);
  static ProfileNode* GetCurrent(int inIndex);
  static int FindThread(uint32_t inThreadId);

  // Empties the table and registers the calling thread as "Main Thread", for tests that need a
  // table of known content. Nodes of the old trees are kept (never freed).
  static void ResetForTesting();
};

}  // namespace vek
