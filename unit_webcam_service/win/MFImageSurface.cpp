#include "unit_webcam_service/win/MFImageSurface.h"

#include "vek/Allocator.h"
#include "vek/AutoLock.h"

#include <new>

namespace lumora {

using namespace platform::com;
using vek::gfx::Image;

namespace {

// The storage side of one image handed out: the pixels are the locked buffer's, and when the
// image's last copy goes the loan it holds ends and its reference to the surface goes with it.
class SurfaceLoan : public vek::Allocator {
public:
  explicit SurfaceLoan(vek::gfx::IImageSurface* inSurface) : mSurface(inSurface) {}

  void Release() override {}
  void Preallocate(uint32_t, int) override {}
  void* Alloc(uint32_t) override { return nullptr; }
  void* AllocWith(uint32_t, void* inData) override { return inData; }
  void Free(void*) override { End(); }

  // Also for an image that could not be made around the loan.
  void End() {
    vek::gfx::IImageSurface* surface = mSurface;
    delete this;
    surface->Unlock();
    surface->Release();
  }

private:
  vek::gfx::IImageSurface* const mSurface;
};

}  // namespace

MFImageSurface::MFImageSurface(platform::mf::IMFSample* inSample, const vek::gfx::ImageDescriptor& inFormat)
    : mSample(inSample), mFormat(inFormat) {}

MFImageSurface::~MFImageSurface() {
  // Loans are matched, so the buffer is normally unlocked by now; a caller that forgot its Unlock
  // must not leave the decoder's buffer locked for good.
  if (mBuffer) mBuffer->Unlock();
}

bool MFImageSurface::LockBuffer() {
  if (!mSample) return false;
  ComPtr<platform::mf::IMFMediaBuffer> buffer;
  if (FAILED(mSample->GetBufferByIndex(0, buffer.ReleaseAndGetAddressOf())) || !buffer) return false;
  BYTE* data = nullptr;
  DWORD maxLength = 0, length = 0;
  if (FAILED(buffer->Lock(&data, &maxLength, &length))) return false;
  // A buffer shorter than the layout (rows, chroma planes) would be read past its end.
  const bool fits = data != nullptr && mFormat.IsValid() && mFormat.GetRowPadding() >= 0 &&
                    mFormat.GetDataSize64() + mFormat.mOffset <= length;
  if (!fits) {
    buffer->Unlock();
    return false;
  }
  mBuffer = std::move(buffer);
  mData = data;
  return true;
}

void MFImageSurface::Lock(Image& outImage) {
  outImage.Reset();
  vek::AutoLock guard(mLock);
  ++mLoans;
  if (!mBuffer && !LockBuffer()) return;

  // The image's own loan and reference, ended when its storage goes.
  auto* loan = new (std::nothrow) SurfaceLoan(this);
  if (loan == nullptr) return;
  ++mLoans;
  AddRef();
  Image whole(mFormat, mData, vek::gfx::ImageDataKind_Shared, loan);
  if (!whole.GetData()) {
    loan->End();
    return;
  }
  const int64_t width = int64_t(mRight) - mLeft;
  const int64_t height = int64_t(mBottom) - mTop;
  const bool cropped = width * height > 0 && !(mLeft == 0 && mTop == 0 && width == int64_t(mFormat.mWidth) &&
                                                height == int64_t(mFormat.mHeight));
  outImage = cropped ? Image(whole, vek::Rect{mLeft, mTop, mRight, mBottom}) : std::move(whole);
}

void MFImageSurface::Unlock() {
  vek::AutoLock guard(mLock);
  if (mLoans == 0) return;
  if (--mLoans > 0 || !mBuffer) return;
  mBuffer->Unlock();
  mBuffer = nullptr;
  mData = nullptr;
}

int MFImageSurface::GetLoanCount() {
  vek::AutoLock guard(mLock);
  return mLoans;
}

}  // namespace lumora
