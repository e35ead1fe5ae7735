// What persistent objects read themselves back through; the counterpart of DocumentWriter. A
// member that is missing or of another type is not read (false) and the target keeps its value.
#pragma once

#include <cstdint>
#include <string>

namespace vek {

class Context;

class DocumentReader {
public:
  virtual ~DocumentReader() = default;

  virtual bool ReadInt(const std::string& inName, int32_t& outValue) = 0;
  virtual bool ReadString(const std::string& inName, std::string& outValue) = 0;
  virtual bool ReadBool(const std::string& inName, bool& outValue) = 0;
  // outCount is the number of elements (0 when there is no such array).
  virtual bool BeginArray(const std::string& inName, int32_t& outCount) = 0;
  virtual bool EndArray() = 0;
  // Inside an array, each context entered is the next element. Lets the context read its own
  // members; false when the scope is not in the document.
  virtual bool EnterContext(Context& ioContext) = 0;
  virtual bool LeaveContext(Context& ioContext) = 0;
};

}  // namespace vek
