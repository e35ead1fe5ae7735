// The base of objects that write themselves into a keyed document and read themselves back, member
// by member, inside named contexts. An object may carry a pending update: another object of its
// class whose members Update copies in.
//
// Reference counted (RCObject): whoever receives a new object (Clone, CreateByClassName) takes the
// first reference.
#pragma once

#include "vek/RCObject.h"

#include <string>

namespace vek {

class DocumentReader;
class DocumentWriter;

class Persistent : public RCObject {
public:
  Persistent() = default;
  // A copy starts without a pending update; classes that share it say so.
  Persistent(const Persistent&) : RCObject() {}
  Persistent& operator=(const Persistent&) { return *this; }
  // Releases the pending update.
  ~Persistent() override;

  virtual bool Read(DocumentReader& ioReader) = 0;
  virtual bool Write(DocumentWriter& ioWriter) const = 0;
  virtual std::string GetClassName() const = 0;
  virtual Persistent* Clone() const = 0;
  // Applies the pending update; returns this object.
  virtual Persistent* Update() = 0;

  Persistent* GetPendingUpdate() const { return mPendingUpdate; }
  // Takes a reference to the new update (may be null) and releases the old one.
  void SetPendingUpdate(Persistent* inUpdate);

  // The process-wide map from registered class names to creation functions, filled at start-up.
  using Factory = Persistent* (*)();
  static bool RegisterClass(const std::string& inName, Factory inFactory);
  // A new object of that class, or null for a name never registered.
  static Persistent* CreateByClassName(const std::string& inName);

protected:
  // The pending update when it is of class T: detached from this object, its reference handed to
  // the caller (who updates it, copies it in and releases it). Null otherwise, the update staying.
  template <typename T>
  T* TakePendingUpdateOf() {
    T* update = dynamic_cast<T*>(mPendingUpdate);
    if (update) mPendingUpdate = nullptr;
    return update;
  }

private:
  Persistent* mPendingUpdate = nullptr;
};

}  // namespace vek
