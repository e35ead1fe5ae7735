// A lock inside one process. Recursive: the owning thread may lock again and must unlock as often.
#pragma once

#include "vek/Lockable.h"

#include <mutex>

namespace vek {

class CriticalSection : public Lockable {
public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Lock() override { mSection.lock(); }
  void Unlock() override { mSection.unlock(); }

private:
  std::recursive_mutex mSection;
};

}  // namespace vek
