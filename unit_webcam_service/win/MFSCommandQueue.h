// The Media Foundation source's command queue: commands posted from any thread, taken one at a
// time by the source's command thread. Posting applies each type's replacement rules: a close
// empties the queue, a seek folds into the pending seek (relative ones add up, an absolute one
// replaces it), a forced seek drops every pending seek, and a newer rate or volume replaces the
// pending one.
#pragma once

#include <deque>
#include <vector>

#include "platform/sync/Handle.h"
#include "unit_webcam_service/win/MediaCommand.h"
#include "vek/CriticalSection.h"

namespace lumora {

enum MFSCommandType : int {
  kMFSClose = 1,
  kMFSSeek = 2,
  kMFSForcedSeek = 3,
  kMFSRate = 4,
  kMFSVolume = 5,
};

class MFSCommandQueue {
public:
  MFSCommandQueue();
  MFSCommandQueue(const MFSCommandQueue&) = delete;
  MFSCommandQueue& operator=(const MFSCommandQueue&) = delete;

  // Queues the command by its type's rules and wakes the taker. A seek whose time is not a finite
  // number is refused, and so is a merge that would give one.
  void Post(const MediaCommand& inCommand);
  // Waits until a command is there and takes the oldest.
  MediaCommand Pop();
  // A copy of what is pending, oldest first.
  std::vector<MediaCommand> Pending();

private:
  void PostSeek(const MediaCommand& inCommand);
  void RemoveType(int inType);

  vek::CriticalSection mLock;  // recursive
  std::deque<MediaCommand> mCommands;
  platform::sync::Handle mWake;  // auto-reset
};

}  // namespace lumora
