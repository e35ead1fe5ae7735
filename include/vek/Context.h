// A named scope of a persisted document, entered before the members it holds and left after them.
#pragma once

#include <string>

namespace vek {

class DocumentReader;
class DocumentWriter;

class Context {
public:
  explicit Context(std::string inName) : mName(std::move(inName)) {}
  virtual ~Context() = default;

  // Called once the scope is open: a context may read or write members of its own.
  virtual void OnRead(DocumentReader& ioReader);
  virtual void OnWrite(DocumentWriter& ioWriter);
  // Hooks no context uses yet; they keep the interface's order.
  virtual void OnReserved1();
  virtual void OnReserved2();

  const std::string& GetName() const { return mName; }

private:
  std::string mName;
};

}  // namespace vek
