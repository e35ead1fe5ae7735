// The object side of the pool's per-worker wrapper: runs the caller's job with a worker index
// inside a profile scope named "Job " and the character '0' + index.
#pragma once

#include "vek/VirtualCallback.h"

namespace vek {

class ThreadStarter {
public:
  explicit ThreadStarter(VirtualCallback1Arg<int, void>& inJob) : mJob(inJob) {}
  void Start(int inWorkerIndex);

  // The scope name of worker i: "Job 0" .. "Job 9", then the characters after '9' (":", ";" ...).
  static void ScopeName(int inWorkerIndex, char (&outName)[6]);

private:
  VirtualCallback1Arg<int, void>& mJob;
};

}  // namespace vek
