// The commands of a DirectShow source's command thread. Every thread that wants the graph changed
// posts here and returns; only the command thread takes commands, oldest first.
#pragma once

#include "platform/sync/Handle.h"
#include "vek/CriticalSection.h"
#include "vek/MediaPosition.h"
#include "vek/Variant.h"

#include <deque>

namespace lumora {

struct DSSCommand {
  int mType = 0;
  vek::MediaPosition mPosition;
  vek::Variant mArgument;
};

class DSSCommandQueue {
public:
  DSSCommandQueue();
  DSSCommandQueue(const DSSCommandQueue&) = delete;
  DSSCommandQueue& operator=(const DSSCommandQueue&) = delete;

  // Appends the command and wakes the taker. With inCoalesce, commands of the same type at the
  // front of the queue are dropped first, so only the newest of a run stays pending.
  void Push(const DSSCommand& inCommand, bool inCoalesce);
  // Waits until a command is there and takes the oldest.
  DSSCommand Pop();
  // Takes the oldest command without waiting; false when there is none.
  bool TryPop(DSSCommand& outCommand);
  size_t GetCount();

private:
  vek::CriticalSection mLock;
  std::deque<DSSCommand> mCommands;
  platform::sync::Handle mEvent;
};

}  // namespace lumora
