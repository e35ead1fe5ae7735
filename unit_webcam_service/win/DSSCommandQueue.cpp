#include "unit_webcam_service/win/DSSCommandQueue.h"

#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "vek/AutoLock.h"

namespace lumora {

DSSCommandQueue::DSSCommandQueue() { platform::sync::CreateEvent(mEvent, platform::sync::EventReset::Auto, false); }

void DSSCommandQueue::Push(const DSSCommand& inCommand, bool inCoalesce) {
  vek::AutoLock lock(mLock);
  if (inCoalesce)
    while (!mCommands.empty() && mCommands.front().mType == inCommand.mType) mCommands.pop_front();
  mCommands.push_back(inCommand);
  platform::sync::SetEvent(mEvent);
}

DSSCommand DSSCommandQueue::Pop() {
  vek::AutoLock lock(mLock);
  while (mCommands.empty()) {
    mLock.Unlock();
    platform::sync::WaitForOne(mEvent, platform::sync::kInfinite);
    mLock.Lock();
  }
  DSSCommand command = std::move(mCommands.front());
  mCommands.pop_front();
  return command;
}

bool DSSCommandQueue::TryPop(DSSCommand& outCommand) {
  vek::AutoLock lock(mLock);
  if (mCommands.empty()) return false;
  outCommand = std::move(mCommands.front());
  mCommands.pop_front();
  return true;
}

size_t DSSCommandQueue::GetCount() {
  vek::AutoLock lock(mLock);
  return mCommands.size();
}

}  // namespace lumora
