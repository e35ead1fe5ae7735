#include "unit_webcam_service/gfx/image/Image.h"

#include "unit_webcam_service/gfx/image/SmartImageData.h"

#include <algorithm>
#include <cstring>

namespace vek::gfx {

namespace {

bool IsPlanar(int32_t inFormat) {
  switch (inFormat) {
    case PixelFormat_YV12:
    case PixelFormat_NV12:
    case PixelFormat_I420:
    case PixelFormat_I422:
    case PixelFormat_I444: return true;
    default: return false;
  }
}

// inRows rows of inBytes each, from a source stepping inSourceStep to a destination stepping inDestStep.
void CopyRows(uint8_t* inDest, int64_t inDestStep, const uint8_t* inSource, int64_t inSourceStep, int64_t inBytes,
              int64_t inRows) {
  if (inBytes <= 0 || inRows <= 0) return;
  if (inSourceStep == inBytes && inDestStep == inBytes) {
    std::memcpy(inDest, inSource, size_t(inBytes * inRows));  // one block when neither side has gaps
    return;
  }
  for (int64_t y = 0; y < inRows; ++y) std::memcpy(inDest + y * inDestStep, inSource + y * inSourceStep, size_t(inBytes));
}

void ZeroRows(uint8_t* inDest, int64_t inStep, int64_t inBytes, int64_t inRows) {
  if (inBytes <= 0) return;
  for (int64_t y = 0; y < inRows; ++y) std::memset(inDest + y * inStep, 0, size_t(inBytes));
}

}  // namespace

Image::Image(const ImageDescriptor& inDescriptor, void* inPixels, int inKind, Allocator* inAllocator) {
  if (!inDescriptor.IsValid()) return;
  ImageData* data = CreateImageData(inKind, inDescriptor.GetDataSize(), inPixels, inAllocator);
  if (!data) return;
  mDescriptor = inDescriptor;
  mBytesPerPixel = inDescriptor.GetBytesPerPixel();
  mData = data;
}

Image::Image(uint32_t inWidth, uint32_t inHeight, int32_t inFormat)
    : Image(ImageDescriptor(inWidth, inHeight, inFormat)) {}

Image::Image(const Image& inParent, const Rect& inRect, bool inCopy, int inKind) {
  if (!inParent.mData) return;
  // A rectangle reaching outside the parent would give offsets outside its storage.
  Rect rect;
  rect.x0 = std::max(inRect.x0, 0);
  rect.y0 = std::max(inRect.y0, 0);
  rect.x1 = int32_t(std::min<int64_t>(inRect.x1, inParent.mDescriptor.mWidth));
  rect.y1 = int32_t(std::min<int64_t>(inRect.y1, inParent.mDescriptor.mHeight));
  if (rect.IsEmpty()) return;

  const ImageDescriptor& parent = inParent.mDescriptor;
  ImageDescriptor sub = parent;
  sub.mWidth = uint32_t(rect.Width());
  sub.mHeight = uint32_t(rect.Height());
  const int32_t x0 = rect.x0, y0 = rect.y0, s = parent.mStride;
  sub.mOffset = uint32_t(int64_t(parent.mOffset) + int64_t(y0) * s + int64_t(x0) * inParent.mBytesPerPixel);

  const int64_t u0 = parent.GetUOffset(), v0 = parent.GetVOffset();
  int64_t c = 0;
  switch (parent.mFormat) {
    case PixelFormat_YV12:
    case PixelFormat_I420: c = int64_t(y0 / 2) * (s / 2) + x0 / 2; break;
    case PixelFormat_I422: c = int64_t(s / 2) * y0 + x0 / 2; break;
    case PixelFormat_I444: c = int64_t(y0) * s + x0; break;
    default: break;
  }
  switch (parent.mFormat) {
    case PixelFormat_YV12:
    case PixelFormat_I420:
    case PixelFormat_I422:
    case PixelFormat_I444:
      sub.mUOffset = uint32_t(u0 + c);
      sub.mVOffset = uint32_t(v0 + c);
      break;
    case PixelFormat_NV12:
      sub.mUOffset = uint32_t(u0 + int64_t(y0 / 2) * s + (x0 & ~1));
      sub.mVOffset = sub.mUOffset + 1;
      break;
    default: sub.mUOffset = sub.mVOffset = 0; break;
  }

  mDescriptor = sub;
  mBytesPerPixel = inParent.mBytesPerPixel;
  if (inCopy) {
    CompactCopy(inParent.mData, inKind);
  } else {
    TakeData(inParent.mData->AddRef());
    // A rectangle of a view is still only part of the storage.
    mView = inParent.mView || sub.mWidth != parent.mWidth || sub.mHeight != parent.mHeight;
  }
}

Image::Image(const Image& inOther)
    : mDescriptor(inOther.mDescriptor), mBytesPerPixel(inOther.mBytesPerPixel), mView(inOther.mView) {
  if (inOther.mData) TakeData(inOther.mData->AddRef());
}

Image::Image(Image&& inOther) noexcept
    : mDescriptor(inOther.mDescriptor), mBytesPerPixel(inOther.mBytesPerPixel), mData(inOther.mData),
      mView(inOther.mView) {
  inOther.mData = nullptr;
  inOther.Reset();
}

Image& Image::operator=(const Image& inOther) {
  // The new reference is taken before the old one goes, so assigning an image to itself is safe.
  const bool hasData = inOther.mData != nullptr;
  ImageData* data = hasData ? inOther.mData->AddRef() : nullptr;
  ImageData* old = mData;
  mDescriptor = inOther.mDescriptor;
  mBytesPerPixel = inOther.mBytesPerPixel;
  mView = inOther.mView;
  mData = data;
  if (old) old->Release();
  if (hasData && !data) Reset();  // a copy that could not be had leaves the empty image
  return *this;
}

Image& Image::operator=(Image&& inOther) noexcept {
  if (this != &inOther) {
    if (mData) mData->Release();
    mDescriptor = inOther.mDescriptor;
    mBytesPerPixel = inOther.mBytesPerPixel;
    mData = inOther.mData;
    mView = inOther.mView;
    inOther.mData = nullptr;
    inOther.Reset();
  }
  return *this;
}

Image::~Image() {
  if (mData) mData->Release();
}

void Image::Reset() {
  if (mData) mData->Release();
  mData = nullptr;
  mDescriptor = ImageDescriptor();
  mBytesPerPixel = 0;
  mView = false;
}

void Image::TakeData(ImageData* inData) {
  mData = inData;
  if (!mData) Reset();  // a copy that could not be had leaves the empty image
}

const uint8_t* Image::GetRow(int inY) const {
  if (!mData) return nullptr;
  return static_cast<const uint8_t*>(mData->GetData()) + mDescriptor.mOffset + int64_t(inY) * mDescriptor.mStride;
}

uint8_t* Image::GetWritableRow(int inY) {
  MakeWritable();
  if (!mData) return nullptr;
  return static_cast<uint8_t*>(mData->GetData()) + mDescriptor.mOffset + int64_t(inY) * mDescriptor.mStride;
}

const uint8_t* Image::GetPixels() const { return GetRow(0); }

uint8_t* Image::GetWritablePixels() { return GetWritableRow(0); }

const uint8_t* Image::GetUPlane() const {
  if (!mData) return nullptr;
  return static_cast<const uint8_t*>(mData->GetData()) + mDescriptor.GetUOffset();
}

const uint8_t* Image::GetVPlane() const {
  if (!mData) return nullptr;
  return static_cast<const uint8_t*>(mData->GetData()) + mDescriptor.GetVOffset();
}

uint8_t* Image::GetWritableUPlane() {
  if (!IsPlanar(mDescriptor.mFormat)) return nullptr;
  MakeWritable();
  if (!mData) return nullptr;
  return static_cast<uint8_t*>(mData->GetData()) + mDescriptor.GetUOffset();
}

uint8_t* Image::GetWritableVPlane() {
  if (!IsPlanar(mDescriptor.mFormat)) return nullptr;
  MakeWritable();
  if (!mData) return nullptr;
  return static_cast<uint8_t*>(mData->GetData()) + mDescriptor.GetVOffset();
}

bool Image::GetPlane(int inPlane, ImageDescriptor& outDescriptor, uint8_t*& outPixels) {
  if (!mDescriptor.GetPlaneDescriptor(inPlane, outDescriptor)) return false;
  if (inPlane == 0) {
    outPixels = GetWritablePixels();
  } else if (mDescriptor.mFormat == PixelFormat_YV12) {
    outPixels = inPlane == 1 ? GetWritableVPlane() : GetWritableUPlane();  // planes in memory order
  } else {
    // "NV12" plane 1 is its interleaved chroma, which starts at the U sample.
    outPixels = inPlane == 1 ? GetWritableUPlane() : GetWritableVPlane();
  }
  return true;
}

void Image::MakeWritable() {
  if (!mData) return;
  if (mView && mData->GetKind() == ImageDataKind_Smart) {
    CompactCopy(mData, ImageDataKind_Smart);
    return;
  }
  // Pooled row jobs ask for writable rows of an image that is already their own: they must only
  // read the image then, never store its data pointer again.
  ImageData* unique = mData->MakeUnique();
  if (unique != mData) TakeData(unique);
}

void Image::CompactCopy(const ImageData* inSource, int inKind, Allocator* inAllocator, ImageData* inSpare) {
  if (!inSource) return;
  const ImageDescriptor& d = mDescriptor;
  const int32_t format = d.mFormat;
  const bool encoded = PixelFormatIsEncoded(format);
  // The encoded formats have no pixel rows: their one "row" is the encoded byte count.
  const int64_t r = encoded ? int64_t(d.mStride) : int64_t(mBytesPerPixel) * d.mWidth;
  const int64_t h = encoded ? 1 : int64_t(d.mHeight);
  const uint64_t size = GetImageDataSize64(format, uint32_t(r), uint32_t(h));

  const bool spare = inSpare && inSpare != inSource && inKind != ImageDataKind_Shared && !inAllocator &&
                     inSpare->GetKind() == ImageDataKind_Smart && static_cast<SmartImageData*>(inSpare)->GetSize() == size;
  ImageData* data = spare ? inSpare->AddRef()
                    : size == 0 || size > kMaxImageDataSize
                        ? nullptr
                        : CreateImageData(inKind == ImageDataKind_Shared ? ImageDataKind_Shared : ImageDataKind_Smart,
                                          uint32_t(size), nullptr, inAllocator);
  if (!data) {
    Reset();  // a failed allocation leaves the empty image
    return;
  }

  const uint8_t* source = static_cast<const uint8_t*>(inSource->GetData());
  uint8_t* dest = static_cast<uint8_t*>(data->GetData());
  const int64_t s = d.mStride;
  CopyRows(dest, r, source + d.mOffset, s, r, h);

  const uint8_t* u = source + d.GetUOffset();
  const uint8_t* v = source + d.GetVOffset();
  const int64_t luma = r * h;
  switch (format) {
    case PixelFormat_YV12:
    case PixelFormat_I420: {
      const uint8_t* first = format == PixelFormat_I420 ? u : v;  // memory order
      const uint8_t* second = format == PixelFormat_I420 ? v : u;
      CopyRows(dest + luma, r / 2, first, s / 2, r / 2, h / 2);
      CopyRows(dest + luma + (r / 2) * (h / 2), r / 2, second, s / 2, r / 2, h / 2);
      break;
    }
    case PixelFormat_NV12: CopyRows(dest + luma, r, u, s, r, h / 2); break;
    case PixelFormat_I422:
      CopyRows(dest + luma, r / 2, u, s / 2, r / 2, h);
      CopyRows(dest + h * (r + r / 2), r / 2, v, s / 2, r / 2, h);
      break;
    case PixelFormat_I444:
      CopyRows(dest + luma, r, u, s, r, h);
      CopyRows(dest + 2 * luma, r, v, s, r, h);
      break;
    default: break;
  }

  ImageData* old = mData;
  mData = data;
  if (old) old->Release();
  if (!encoded) mDescriptor.mStride = int32_t(r);
  mDescriptor.mOffset = mDescriptor.mUOffset = mDescriptor.mVOffset = 0;
  mView = false;
}

bool Image::Allocate(uint32_t inWidth, uint32_t inHeight, int32_t inFormat) {
  if (inFormat == 0) inFormat = mDescriptor.mFormat;
  if (mDescriptor.Matches(inWidth, inHeight, inFormat) && mDescriptor.mFormat == inFormat) return false;
  Image fresh(inWidth, inHeight, inFormat);
  if (fresh.mData) {
    *this = std::move(fresh);
  } else {
    // No storage: the layout still takes the new size and format.
    Reset();
    mDescriptor = ImageDescriptor(inWidth, inHeight, inFormat);
    mBytesPerPixel = mDescriptor.GetBytesPerPixel();
  }
  return true;
}

bool Image::HoldsStorageAlone() const {
  if (!mData || mView || mData->GetKind() != ImageDataKind_Smart) return false;
  return static_cast<SmartImageData*>(mData)->GetReferenceCount() == 1;
}

void Image::AssignDetached(const Image& inOther) {
  // Pixels only this image holds may take the copy (a picture kept every frame then allocates nothing).
  ImageData* spare = HoldsStorageAlone() && inOther.mData != mData ? mData->AddRef() : nullptr;
  *this = inOther;
  if (IsValid() && mData) {
    const ImageDataKind kind = mData->GetKind();
    if (kind == ImageDataKind_Dumb || kind == ImageDataKind_Shared) CompactCopy(mData, ImageDataKind_Smart, nullptr, spare);
  }
  if (spare) spare->Release();
}

void Image::Clear() {
  MakeWritable();
  if (!mData) return;
  uint8_t* base = static_cast<uint8_t*>(mData->GetData());
  uint8_t* first = base + mDescriptor.mOffset;
  if (!mView) {
    std::memset(first, 0, mDescriptor.GetDataSize());
    return;
  }
  const int64_t w = mDescriptor.mWidth, h = mDescriptor.mHeight, s = mDescriptor.mStride;
  uint8_t* u = base + mDescriptor.GetUOffset();
  uint8_t* v = base + mDescriptor.GetVOffset();
  switch (mDescriptor.mFormat) {
    case PixelFormat_YV12:
    case PixelFormat_I420:
      ZeroRows(first, s, w, h);
      ZeroRows(u, s / 2, w / 2, h / 2);
      ZeroRows(v, s / 2, w / 2, h / 2);
      break;
    case PixelFormat_NV12:
      // The interleaved chroma rows of the view start at its U sample, not below its luma rows.
      ZeroRows(first, s, w, h);
      ZeroRows(u, s, w, h / 2);
      break;
    case PixelFormat_I422:
      ZeroRows(first, s, w, h);
      ZeroRows(u, s / 2, w / 2, h);
      ZeroRows(v, s / 2, w / 2, h);
      break;
    case PixelFormat_I444:
      ZeroRows(first, s, w, h);
      ZeroRows(u, s, w, h);
      ZeroRows(v, s, w, h);
      break;
    default: ZeroRows(first, s, w * mBytesPerPixel, h); break;
  }
}

Image Image::Subsample(int inFactor) const {
  if (inFactor < 1 || !mData) return Image();
  Image out(mDescriptor.mWidth / uint32_t(inFactor), mDescriptor.mHeight / uint32_t(inFactor), mDescriptor.mFormat);
  uint8_t* dest = out.GetWritablePixels();
  if (!dest) return out;
  const int32_t bpp = mBytesPerPixel;
  const int64_t width = out.GetWidth(), step = int64_t(inFactor) * bpp;
  for (uint32_t y = 0; y < out.GetHeight(); ++y) {
    const uint8_t* src = GetRow(int(y) * inFactor);
    uint8_t* row = dest + int64_t(y) * out.GetStride();
    switch (bpp) {
      case 4:
        for (int64_t x = 0; x < width; ++x) std::memcpy(row + 4 * x, src + x * step, 4);
        break;
      case 3:
        for (int64_t x = 0; x < width; ++x) {
          row[3 * x] = src[x * step];
          row[3 * x + 1] = src[x * step + 1];
          row[3 * x + 2] = src[x * step + 2];
        }
        break;
      case 2:
        for (int64_t x = 0; x < width; ++x) std::memcpy(row + 2 * x, src + x * step, 2);
        break;
      case 1:
        for (int64_t x = 0; x < width; ++x) row[x] = src[x * step];
        break;
      default:
        for (int64_t x = 0; x < width; ++x) std::memcpy(row + x * bpp, src + x * step, size_t(bpp));
        break;
    }
  }
  return out;
}

}  // namespace vek::gfx
