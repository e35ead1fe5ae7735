#include "tools/vistaro-view/FrameImages.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace lumora::view {

namespace {

uint8_t Clamp(int inValue) { return static_cast<uint8_t>(std::clamp(inValue, 0, 255)); }

// Bytes per row of a bitmap: whole 32-bit words.
uint64_t Stride(int64_t inWidth, int inBitCount) { return ((static_cast<uint64_t>(inWidth) * inBitCount + 31) / 32) * 4; }

struct FileCloser {
  void operator()(FILE* inFile) const { std::fclose(inFile); }
};

}  // namespace

const std::vector<PixelFormatName>& PixelFormatNames() {
  static const std::vector<PixelFormatName> kNames = {
      {"bgr24", MEDIASUBTYPE_RGB24},
      {"bgra", MEDIASUBTYPE_ARGB32},
      {"bgra", MEDIASUBTYPE_RGB32},
      {"yuy2", MEDIASUBTYPE_YUY2},
      {"i420", MEDIASUBTYPE_I420},
  };
  return kNames;
}

std::string PixelFormatNameOf(const GUID& inSubtype) {
  for (const PixelFormatName& entry : PixelFormatNames()) {
    if (entry.subtype == inSubtype) return entry.name;
  }
  return {};
}

bool SubtypeOfName(std::string_view inName, GUID& outSubtype) {
  for (const PixelFormatName& entry : PixelFormatNames()) {
    if (inName == entry.name) {
      outSubtype = entry.subtype;
      return true;
    }
  }
  return false;
}

void YuvToRgb(int inY, int inU, int inV, uint8_t* outRgb) {
  // BT.601 video range in 8.8 fixed point, rounded.
  const int c = 298 * (inY - 16) + 128;
  const int d = inU - 128;
  const int e = inV - 128;
  outRgb[0] = Clamp((c + 409 * e) >> 8);
  outRgb[1] = Clamp((c - 100 * d - 208 * e) >> 8);
  outRgb[2] = Clamp((c + 516 * d) >> 8);
}

bool FrameToRgb(const uint8_t* inData, uint32_t inSize, const GUID& inSubtype, const BITMAPINFOHEADER& inHeader,
                RgbImage& outImage) {
  const int64_t width = inHeader.biWidth;
  const int64_t height = std::abs(static_cast<int64_t>(inHeader.biHeight));
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || inData == nullptr) return false;
  const std::string name = PixelFormatNameOf(inSubtype);
  if (name.empty()) return false;
  outImage.width = static_cast<int>(width);
  outImage.height = static_cast<int>(height);
  outImage.pixels.assign(static_cast<size_t>(width * height * 3), 0);
  uint8_t* out = outImage.pixels.data();

  if (name == "bgr24" || name == "bgra") {
    const int bytes = name == "bgr24" ? 3 : 4;
    const uint64_t stride = Stride(width, bytes * 8);
    if (stride * height > inSize) return false;
    const bool bottomUp = inHeader.biHeight > 0;
    for (int64_t y = 0; y < height; ++y) {
      const uint8_t* row = inData + stride * static_cast<uint64_t>(bottomUp ? height - 1 - y : y);
      for (int64_t x = 0; x < width; ++x, out += 3) {
        const uint8_t* pixel = row + x * bytes;
        out[0] = pixel[2];
        out[1] = pixel[1];
        out[2] = pixel[0];
      }
    }
    return true;
  }
  if (name == "yuy2") {
    const uint64_t stride = Stride(width, 16);
    if (stride * height > inSize) return false;
    for (int64_t y = 0; y < height; ++y) {
      const uint8_t* row = inData + stride * static_cast<uint64_t>(y);
      for (int64_t x = 0; x < width; ++x, out += 3) {
        // Y0 U Y1 V: two pixels share one U and one V.
        const uint8_t* pair = row + (x / 2) * 4;
        YuvToRgb(pair[(x % 2) * 2], pair[1], pair[3], out);
      }
    }
    return true;
  }
  // i420: the Y plane, then U and V at half width and height.
  const uint64_t chromaWidth = static_cast<uint64_t>((width + 1) / 2);
  const uint64_t chromaHeight = static_cast<uint64_t>((height + 1) / 2);
  const uint64_t lumaSize = static_cast<uint64_t>(width * height);
  if (lumaSize + 2 * chromaWidth * chromaHeight > inSize) return false;
  const uint8_t* planeU = inData + lumaSize;
  const uint8_t* planeV = planeU + chromaWidth * chromaHeight;
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x, out += 3) {
      const uint64_t chroma = static_cast<uint64_t>(y / 2) * chromaWidth + static_cast<uint64_t>(x / 2);
      YuvToRgb(inData[y * width + x], planeU[chroma], planeV[chroma], out);
    }
  }
  return true;
}

bool IsStatusCard(const RgbImage& inPicture) {
  const int width = inPicture.width, height = inPicture.height;
  if (width < 16 || height < 16 || inPicture.pixels.size() < static_cast<size_t>(width) * height * 3) return false;
  const auto at = [&](int inX, int inY) { return inPicture.pixels.data() + (static_cast<size_t>(inY) * width + inX) * 3; };
  const auto grey = [](const uint8_t* inPixel) {
    const int low = std::min({inPixel[0], inPixel[1], inPixel[2]}), high = std::max({inPixel[0], inPixel[1], inPixel[2]});
    return high - low <= 12 && low >= 96 && high <= 160;
  };
  const auto white = [](const uint8_t* inPixel) { return std::min({inPixel[0], inPixel[1], inPixel[2]}) >= 224; };
  for (int x = 0; x < width; x += 4)
    if (!grey(at(x, 0)) || !grey(at(x, height - 1))) return false;
  for (int y = 0; y < height; y += 4)
    if (!grey(at(0, y)) || !grey(at(width - 1, y))) return false;
  // The card's frame is half a percent of the height, at least one pixel.
  const int inside = std::max(1, static_cast<int>(height * 0.005));
  for (int y = height / 4; y < 3 * height / 4; y += 2)
    if (!white(at(inside, y)) || !white(at(width - 1 - inside, y))) return false;
  return true;
}

bool IsBlackFrame(const uint8_t* inData, uint32_t inSize, const GUID& inSubtype, const BITMAPINFOHEADER& inHeader) {
  constexpr int kStep = 8;
  constexpr int kDark = 24;
  const int64_t width = inHeader.biWidth;
  const int64_t height = std::abs(static_cast<int64_t>(inHeader.biHeight));
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || inData == nullptr) return false;
  const std::string name = PixelFormatNameOf(inSubtype);
  uint64_t needed = 0;
  if (name == "bgr24" || name == "bgra") {
    needed = Stride(width, name == "bgr24" ? 24 : 32) * static_cast<uint64_t>(height);
  } else if (name == "yuy2") {
    needed = Stride(width, 16) * static_cast<uint64_t>(height);
  } else if (name == "i420") {
    needed = static_cast<uint64_t>(width * height) + 2 * static_cast<uint64_t>((width + 1) / 2) * ((height + 1) / 2);
  } else {
    return false;
  }
  if (needed > inSize) return false;
  uint8_t rgb[3];
  for (int64_t y = 0; y < height; y += kStep) {
    for (int64_t x = 0; x < width; x += kStep) {
      if (name == "bgr24" || name == "bgra") {
        const int bytes = name == "bgr24" ? 3 : 4;
        const uint8_t* pixel = inData + Stride(width, bytes * 8) * static_cast<uint64_t>(y) + x * bytes;
        rgb[0] = pixel[2];
        rgb[1] = pixel[1];
        rgb[2] = pixel[0];
      } else if (name == "yuy2") {
        const uint8_t* pair = inData + Stride(width, 16) * static_cast<uint64_t>(y) + (x / 2) * 4;
        YuvToRgb(pair[(x % 2) * 2], pair[1], pair[3], rgb);
      } else {
        const uint64_t chromaWidth = static_cast<uint64_t>((width + 1) / 2);
        const uint8_t* planeU = inData + width * height;
        const uint8_t* planeV = planeU + chromaWidth * static_cast<uint64_t>((height + 1) / 2);
        const uint64_t chroma = static_cast<uint64_t>(y / 2) * chromaWidth + static_cast<uint64_t>(x / 2);
        YuvToRgb(inData[y * width + x], planeU[chroma], planeV[chroma], rgb);
      }
      if (rgb[0] > kDark || rgb[1] > kDark || rgb[2] > kDark) return false;
    }
  }
  return true;
}

bool WritePpm(const std::string& inPath, const RgbImage& inImage) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(inPath.c_str(), "wb"));
  if (!file) return false;
  std::fprintf(file.get(), "P6\n%d %d\n255\n", inImage.width, inImage.height);
  size_t written = std::fwrite(inImage.pixels.data(), 1, inImage.pixels.size(), file.get());
  return written == inImage.pixels.size() && std::fflush(file.get()) == 0;
}

bool ReadPng(const std::string& inPath, RgbImage& outImage) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, inPath.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  outImage.width = static_cast<int>(image.width);
  outImage.height = static_cast<int>(image.height);
  outImage.pixels.resize(PNG_IMAGE_SIZE(image));
  const bool read = png_image_finish_read(&image, nullptr, outImage.pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return read;
}

bool WritePng(const std::string& inPath, const RgbImage& inImage) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(inPath.c_str(), "wb"));
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports failures by jumping back here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(inImage.width), static_cast<png_uint_32>(inImage.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < inImage.height; ++y) {
    png_write_row(png, inImage.pixels.data() + static_cast<size_t>(y) * inImage.width * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fflush(file.get()) == 0;
}

}  // namespace lumora::view
