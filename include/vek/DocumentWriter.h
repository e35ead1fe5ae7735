// What persistent objects write themselves through: named members of a few types, arrays with a
// count, and named contexts that scope the members written inside them.
#pragma once

#include <cstdint>
#include <string>

namespace vek {

class Context;

class DocumentWriter {
public:
  virtual ~DocumentWriter() = default;

  virtual bool WriteInt(const std::string& inName, int32_t inValue) = 0;
  virtual bool WriteString(const std::string& inName, const std::string& inValue) = 0;
  virtual bool WriteBool(const std::string& inName, bool inValue) = 0;
  // Each element of an array is written inside a context of its own.
  virtual bool BeginArray(const std::string& inName, int32_t inCount) = 0;
  virtual bool EndArray() = 0;
  // Opens the context's scope and lets the context write its own members.
  virtual bool EnterContext(Context& ioContext) = 0;
  virtual bool LeaveContext(Context& ioContext) = 0;
};

}  // namespace vek
