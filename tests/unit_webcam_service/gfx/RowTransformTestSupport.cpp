#include "tests/unit_webcam_service/gfx/RowTransformTestSupport.h"

#include "unit_webcam_service/gfx/RowTransformFactory.h"

#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>
#include <typeinfo>

namespace vek::gfx::testing {

std::string ClassName(VirtualRowTransform& inTransform) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(inTransform).name(), nullptr, nullptr, &status);
  std::string result = status == 0 ? name : typeid(inTransform).name();
  std::free(name);
  // The demangler separates closing brackets ("> >"); the names are compared in the C++11 spelling.
  for (size_t at; (at = result.find("> >")) != std::string::npos;) result.erase(at + 1, 1);
  return result;
}

std::vector<uint8_t> Pixel(int inCode, std::initializer_list<double> inChannels) {
  std::vector<uint8_t> bytes;
  auto put = [&bytes](const auto& v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof(v));
  };
  const int type = GetPixelFormatChannelType(inCode);
  for (double c : inChannels) {
    if (inCode == PixelFormat_RGB565 || type == PixelChannelType_UInt16) put(uint16_t(c));
    else if (type == PixelChannelType_UInt8) put(uint8_t(c));
    else if (type == PixelChannelType_Float32) put(float(c));
    else if (type == PixelChannelType_Float64) put(c);
    else throw std::invalid_argument("no pixel class");
  }
  return bytes;
}

std::vector<uint8_t> Convert(int inSrc, int inDst, const std::vector<uint8_t>& inPixel, int inOp, uint8_t inFill) {
  std::unique_ptr<VirtualRowTransform> transform(CreateRowTransform(inSrc, inDst, inOp));
  if (!transform) throw std::invalid_argument("no transform");
  const int size = inDst == PixelFormat_YUV ? 3 : FindPixelType(inDst)->size;
  std::vector<uint8_t> out(size, inFill);
  transform->TransformRow(inPixel.data(), out.data(), 1);
  return out;
}

}  // namespace vek::gfx::testing
