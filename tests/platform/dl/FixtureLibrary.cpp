#include <string>

extern "C" {

__attribute__((visibility("default"))) int FixtureAdd(int a, int b) { return a + b; }

// Lets the test ask the library where it lives, as family libraries do when they record their path.
__attribute__((visibility("default"))) const void* FixtureAddress() {
  return reinterpret_cast<const void*>(&FixtureAdd);
}
}
