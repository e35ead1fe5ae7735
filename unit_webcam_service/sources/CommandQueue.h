// The commands for a source's command thread: any thread posts, the command thread waits for the
// oldest. A shut-down discards what is pending, and play or pause replaces a pending play or pause.
#pragma once

#include "platform/sync/Handle.h"
#include "vek/CriticalSection.h"

#include <deque>

namespace lumora {

class CommandQueue {
public:
  enum Command : int {
    kShutDown = 1,
    kCaptureEnded = 2,
    kPlay = 3,
    kPause = 4,
  };

  CommandQueue();
  ~CommandQueue() = default;
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  void Post(int inCommand);
  // Blocks without a time-out until a command is there and takes the oldest.
  int Wait();

private:
  vek::CriticalSection mLock;
  std::deque<int> mCommands;
  platform::sync::Handle mEvent;
};

// The depth camera's name for the same queue.
using SourceCommandQueue = CommandQueue;

}  // namespace lumora
