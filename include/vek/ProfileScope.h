// Marks a stretch of code by name for the profiler, for the length of a block. Scopes must nest
// properly on each thread. A thread that is not registered changes nothing.
#pragma once

namespace vek {

class ProfileScope {
public:
  explicit ProfileScope(const char* inName);
  ~ProfileScope();
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;

private:
  int mIndex;
};

}  // namespace vek
