// The Windows Media source's command queue: commands posted from any thread, taken one at a time by
// the source's command thread. Posting applies the replacement rules of each type: a shut-down
// empties the queue, seeks fold into the pending seek, a newer rate or volume replaces the pending
// one, and the start-sound command goes ahead of everything else.
#pragma once

#include <deque>
#include <vector>

#include "platform/sync/Handle.h"
#include "unit_webcam_service/win/MediaCommand.h"
#include "vek/CriticalSection.h"

namespace lumora {

class WMSCommandQueue {
public:
  WMSCommandQueue();
  WMSCommandQueue(const WMSCommandQueue&) = delete;
  WMSCommandQueue& operator=(const WMSCommandQueue&) = delete;

  // Queues the command by its type's rules and wakes the taker. A seek whose time is not a finite
  // number is refused.
  void Post(const MediaCommand& inCommand);
  // Waits until a command is there and takes the oldest.
  MediaCommand Pop();
  // Drops every pending command of the type.
  void Remove(int inType);
  // A copy of what is pending, oldest first.
  std::vector<MediaCommand> Pending();

private:
  void PostSeek(const MediaCommand& inCommand);

  vek::CriticalSection mLock;
  std::deque<MediaCommand> mCommands;
  platform::sync::Handle mWake;  // auto-reset
};

}  // namespace lumora
