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

  // Copies a block the size of inTarget from (inX, inY) of this image, row by row.
  void CopyRegionTo(ImageTmpl& ioTarget, uint32_t inX, uint32_t inY) const {
    if (mPixels == nullptr || ioTarget.mPixels == nullptr) throw std::out_of_range("Image: No image");
    if (ioTarget.mHeight == 0) return;
    if (uint64_t(inY) + ioTarget.mHeight > mHeight) throw std::out_of_range("Image: Row index out of range");
    if (uint64_t(inX) + ioTarget.mWidth > mWidth) throw std::out_of_range("Image: Column index out of range");
    for (uint32_t row = 0; row < ioTarget.mHeight; ++row)
      std::memcpy(static_cast<void*>(ioTarget.GetRow(row)), GetRow(inY + row) + inX, size_t(ioTarget.mWidth) * sizeof(T));
  }

  // Fills the rectangle (inX, inY, inWidth, inHeight) of inTarget with this image resampled by
  // nearest neighbour; a width or height of -1 reaches to the target's edge.
  void ScaleInto(ImageTmpl& ioTarget, uint32_t inX, uint32_t inY, int64_t inWidth, int64_t inHeight) const {
    if (mPixels == nullptr || ioTarget.mPixels == nullptr) throw std::out_of_range("Image: No image");
    const uint64_t width = inWidth < 0 ? (inX < ioTarget.mWidth ? ioTarget.mWidth - inX : 0) : uint64_t(inWidth);
    const uint64_t height = inHeight < 0 ? (inY < ioTarget.mHeight ? ioTarget.mHeight - inY : 0) : uint64_t(inHeight);
    if (width == 0 || height == 0) return;
    if (uint64_t(inY) + height > ioTarget.mHeight) throw std::out_of_range("Image: Row index out of range");
    if (uint64_t(inX) + width > ioTarget.mWidth) throw std::out_of_range("Image: Column index out of range");
    for (uint64_t row = 0; row < height; ++row) {
      const T* source = GetRow(uint32_t(row * mHeight / height));
      T* target = ioTarget.GetRow(uint32_t(inY + row)) + inX;
      for (uint64_t column = 0; column < width; ++column) target[column] = source[column * mWidth / width];
    }
  }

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
