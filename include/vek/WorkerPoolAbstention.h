// While one lives on a thread, that thread never claims the worker pool: its requests get no
// workers and it does the work itself. For threads beside the one whose stages need the pool every
// frame, so that their work never leaves those stages on one thread.
#pragma once

namespace vek {

class WorkerPoolAbstention {
public:
  WorkerPoolAbstention();
  ~WorkerPoolAbstention();
  WorkerPoolAbstention(const WorkerPoolAbstention&) = delete;
  WorkerPoolAbstention& operator=(const WorkerPoolAbstention&) = delete;

  // Whether the calling thread abstains.
  static bool IsAbstaining();

private:
  bool mWasAbstaining;
};

}  // namespace vek
