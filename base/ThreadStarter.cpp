#include "vek/ThreadStarter.h"

#include "vek/ProfileScope.h"
#include "vek/SWTInfo.h"

namespace vek {

void ThreadStarter::ScopeName(int inWorkerIndex, char (&outName)[6]) {
  outName[0] = 'J';
  outName[1] = 'o';
  outName[2] = 'b';
  outName[3] = ' ';
  outName[4] = static_cast<char>('0' + inWorkerIndex);
  outName[5] = 0;
}

void ThreadStarter::Start(int inWorkerIndex) {
  char name[6];
  ScopeName(inWorkerIndex, name);
  ProfileScope scope(name);
  mJob.Invoke(inWorkerIndex);
}

void SWTInfo::Run(SWTInfo inInfo) {
  if (!inInfo.mJob) return;
  char name[6];
  ThreadStarter::ScopeName(inInfo.mWorkerIndex, name);
  {
    ProfileScope scope(name);
    inInfo.mJob->Invoke(inInfo.mWorkerIndex);
  }
  inInfo.mJob.reset();
}

}  // namespace vek
