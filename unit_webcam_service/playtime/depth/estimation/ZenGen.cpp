#include "unit_webcam_service/playtime/depth/estimation/ZenGen.h"

#include "unit_webcam_service/gfx/source/ImageImageSource.h"
#include "unit_webcam_service/gfx/source/RenderLayerList.h"
#include "unit_webcam_service/gfx/source/ResizeImageSource.h"
#include "unit_webcam_service/playtime/depth/estimation/ZenLinear.h"
#include "unit_webcam_service/playtime/depth/estimation/ZenNN.h"

#include "vek/VirtualCallback.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace vek::gfx {

namespace {

// The longest feature name a model file may carry.
constexpr size_t kMaxNameBytes = 255;

template <class T>
bool ValuesToImage(const std::vector<T>& inValues, Image& ioOut) {
  if (inValues.size() != size_t(kZenOutputCount)) return false;
  Image depth(kZenOutputWidth, kZenOutputHeight, PixelFormat_UInt8);
  if (!depth.IsValid()) return false;
  const auto [low, high] = std::minmax_element(inValues.begin(), inValues.end());
  const T minimum = *low;
  const T scale = T(255) / (*high - minimum);
  for (int y = 0; y < kZenOutputHeight; ++y) {
    uint8_t* row = depth.GetWritableRow(y);
    for (int x = 0; x < kZenOutputWidth; ++x) {
      const T value = std::floor((inValues[size_t(kZenOutputWidth * y + x)] - minimum) * scale + T(0.5));
      // Not above 0 (an undefined result of an empty range included) gives 0.
      row[x] = value > T(0) ? uint8_t(std::min(value, T(255))) : 0;
    }
  }
  if (!ioOut.IsValid()) {
    ioOut = depth;
  } else {
    ioOut.Render(MakeResizeSource(MakeImageSource(depth), int(ioOut.GetWidth()), int(ioOut.GetHeight()), 1), 0, 0,
                 RenderMode_Copy, false);
  }
  return true;
}

}  // namespace

bool VectorToImage(const std::vector<float>& inValues, Image& ioOut) { return ValuesToImage(inValues, ioOut); }
bool VectorToImage(const std::vector<double>& inValues, Image& ioOut) { return ValuesToImage(inValues, ioOut); }

bool ZenGen::ReadHeader(FILE* inStream, const char* inMagic, vek::MBString& outName, ImageFeatureFunc& outFunction,
                        int32_t& outCount) {
  char magic[5];
  if (std::fread(magic, 1, 5, inStream) != 5 || std::memcmp(magic, inMagic, 5) != 0) return false;
  std::string name;
  for (;;) {
    const int c = std::fgetc(inStream);
    if (c == EOF) return false;  // the file ended inside the name
    if (c == 0) break;
    if (name.size() == kMaxNameBytes) return false;
    name.push_back(char(c));
  }
  outName = vek::MBString(name);
  bool fullFrame = false;
  outFunction = LookupImageFeature(name, &outCount, &fullFrame);
  return outFunction != nullptr;
}

std::unique_ptr<ZenGen> ZenGen::Load(const vek::Path& inPath) {
  {
    auto network = std::make_unique<ZenNN>();
    if (FILE* file = inPath.Open("rb")) {
      const bool read = network->Read(file);
      std::fclose(file);
      if (read) return network;
    }
  }
  auto linear = std::make_unique<ZenLinear>();
  if (FILE* file = inPath.Open("rb")) {
    const bool read = linear->Read(file);
    std::fclose(file);
    if (read) return linear;
  }
  return nullptr;
}

}  // namespace vek::gfx
