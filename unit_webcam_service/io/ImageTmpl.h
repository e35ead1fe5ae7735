// Typed images of the codec library: three pixel structs, a row-major pixel array without padding,
// and checked row and element access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace vek::image {

#pragma pack(push, 1)
struct RGBUB24 {
  uint8_t r, g, b;
};
struct RGBAUB32 {
  uint8_t r, g, b, a;  // a 255 = opaque
};
#pragma pack(pop)
static_assert(sizeof(RGBUB24) == 3 && sizeof(RGBAUB32) == 4);

template <class T>
class ImageBase {
public:
  virtual ~ImageBase() = default;
};

template <class T>
class ImageTmpl : public ImageBase<T> {
public:
  // Allocates width x height zeroed elements (the byte count in 64 bits; a count that cannot be
  // allocated throws std::bad_alloc) and copies as many from inSource when given.
  ImageTmpl(uint32_t inWidth, uint32_t inHeight, const T* inSource = nullptr)
      : mWidth(inWidth), mHeight(inHeight) {
    const uint64_t count = uint64_t(inWidth) * uint64_t(inHeight);
    if (count > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
    mPixels = new T[size_t(count)];
    std::memset(static_cast<void*>(mPixels), 0, size_t(count) * sizeof(T));
    if (inSource != nullptr && count != 0) std::memcpy(static_cast<void*>(mPixels), inSource, size_t(count) * sizeof(T));
  }
  ImageTmpl(const ImageTmpl& inOther) : ImageTmpl(inOther.mWidth, inOther.mHeight, inOther.mPixels) {}
  ImageTmpl& operator=(const ImageTmpl& inOther) {
    if (this != &inOther) {
      ImageTmpl copy(inOther);
      std::swap(mWidth, copy.mWidth);
      std::swap(mHeight, copy.mHeight);
      std::swap(mPixels, copy.mPixels);
    }
    return *this;
  }
  // Moving leaves the source without pixels.
  ImageTmpl(ImageTmpl&& inOther) noexcept
      : mWidth(std::exchange(inOther.mWidth, 0)), mHeight(std::exchange(inOther.mHeight, 0)),
        mPixels(std::exchange(inOther.mPixels, nullptr)) {}
  ImageTmpl& operator=(ImageTmpl&& inOther) noexcept {
    if (this != &inOther) {
      delete[] mPixels;
      mWidth = std::exchange(inOther.mWidth, 0);
      mHeight = std::exchange(inOther.mHeight, 0);
      mPixels = std::exchange(inOther.mPixels, nullptr);
    }
    return *this;
  }
  ~ImageTmpl() override { delete[] mPixels; }

  uint32_t GetWidth() const { return mWidth; }
  uint32_t GetHeight() const { return mHeight; }
  T* GetPixels() { return mPixels; }
  const T* GetPixels() const { return mPixels; }

  // Row y; outWidth (when given) receives the row's width.
  T* GetRow(uint32_t inY, uint32_t* outWidth = nullptr) {
    CheckRow(inY);
    if (outWidth != nullptr) *outWidth = mWidth;
    return mPixels + size_t(inY) * mWidth;
  }
  const T* GetRow(uint32_t inY, uint32_t* outWidth = nullptr) const {
    return const_cast<ImageTmpl*>(this)->GetRow(inY, outWidth);
  }

  T& At(uint32_t inX, uint32_t inY) {
    CheckRow(inY);
    if (inX >= mWidth) throw std::out_of_range("Image: Column index out of range");
    return mPixels[size_t(inY) * mWidth + inX];
  }
  const T& At(uint32_t inX, uint32_t inY) const { return const_cast<ImageTmpl*>(this)->At(inX, inY); }

protected:
  void CheckRow(uint32_t inY) const {
    if (mPixels == nullptr) throw std::out_of_range("Image: No image");
    if (inY >= mHeight) throw std::out_of_range("Image: Row index out of range");
  }

  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  T* mPixels = nullptr;
};

using RGBImage = ImageTmpl<RGBUB24>;
using GreyImage = ImageTmpl<unsigned char>;

}  // namespace vek::image
