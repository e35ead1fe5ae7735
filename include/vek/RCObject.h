// The reference-counted base of objects that several holders share within one thread (the count is
// a plain integer). The creator takes the first reference.
#pragma once

#include <cstdint>

namespace vek {

class RCObject {
public:
  RCObject() = default;
  RCObject(const RCObject&) : RCObject() {}
  RCObject& operator=(const RCObject&) { return *this; }
  virtual ~RCObject() = default;

  void AddReference() { ++mReferenceCount; }
  // At 0 the object deletes itself.
  void RemoveReference() {
    if (--mReferenceCount == 0) delete this;
  }
  bool IsShareable() const { return mShareable; }
  int32_t GetReferenceCount() const { return mReferenceCount; }

private:
  int32_t mReferenceCount = 0;
  bool mShareable = true;
};

}  // namespace vek
