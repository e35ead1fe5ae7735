#include "unit_webcam_service/sources/CommandQueue.h"

#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "vek/AutoLock.h"
#include "vek/Diagnostics.h"

#include <algorithm>

namespace lumora {

CommandQueue::CommandQueue() { platform::sync::CreateEvent(mEvent, platform::sync::EventReset::Auto, false); }

void CommandQueue::Post(int inCommand) {
  vek::AutoLock lock(mLock);
  if (inCommand == kShutDown) mCommands.clear();
  if (inCommand == kPlay || inCommand == kPause) {
    mCommands.erase(std::remove_if(mCommands.begin(), mCommands.end(),
                                   [](int inQueued) { return inQueued == kPlay || inQueued == kPause; }),
                    mCommands.end());
  }
  mCommands.push_back(inCommand);
  platform::sync::SetEvent(mEvent);
}

int CommandQueue::Wait() {
  vek::AutoLock lock(mLock);
  while (mCommands.empty()) {
    mLock.Unlock();
    platform::sync::WaitForOne(mEvent, platform::sync::kInfinite);
    mLock.Lock();
  }
  if (!::VerifyCondition(!mCommands.empty(), __FILE__, __LINE__, "!mCommands.empty()")) return 0;
  const int command = mCommands.front();
  mCommands.pop_front();
  return command;
}

}  // namespace lumora
