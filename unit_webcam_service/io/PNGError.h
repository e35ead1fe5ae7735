// The error a PNG codec operation raises inside itself when libpng reports one; it carries the
// library's message and never leaves the codec.
#pragma once

#include <exception>
#include <string>

namespace vek::image {

class PNGError : public std::exception {
public:
  explicit PNGError(const char* inMessage) : mMessage(inMessage != nullptr ? inMessage : "") {}
  const char* what() const noexcept override { return mMessage.c_str(); }

private:
  std::string mMessage;
};

}  // namespace vek::image
