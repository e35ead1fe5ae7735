#include "platform/display/WindowCapture.h"

#include "platform/display/XConnection.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

namespace platform::display {

struct WindowCapture::State {
  detail::XConnection mConnection;
  Window mWindow = 0;
  int mClientWidth = 0;
  bool mComposite = false;
  bool mShm = false;
  XShmSegmentInfo mShmInfo{};
  XImage* mShmImage = nullptr;
};

namespace {

// Copies the 32-bit pixels of an image (w x h at its own stride) into the buffer.
void CopyRows(const XImage* inImage, int inWidth, int inHeight, uint8_t* outBits, int inStride) {
  for (int y = 0; y < inHeight; ++y)
    std::memcpy(outBits + size_t(y) * size_t(inStride), inImage->data + size_t(y) * size_t(inImage->bytes_per_line),
                size_t(inWidth) * 4);
}



}  // namespace

WindowCapture::WindowCapture(HWND inWindow, int inClientWidth, int inClientHeight) : mState(std::make_unique<State>()) {
  State& s = *mState;
  if (!s.mConnection || !inWindow || inClientWidth <= 0 || inClientHeight <= 0) return;
  Display* display = s.mConnection.Get();
  s.mWindow = static_cast<Window>(reinterpret_cast<uintptr_t>(inWindow));
  s.mClientWidth = inClientWidth;
  mWidth = (inClientWidth + 3) / 4 * 4;
  mHeight = inClientHeight;
  mBits.reset(new (std::nothrow) uint8_t[size_t(mWidth) * 4 * size_t(mHeight)]());
  if (!mBits) return;

  XWindowAttributes attributes{};
  detail::ClearRequestError();
  if (!XGetWindowAttributes(display, s.mWindow, &attributes) || detail::HadRequestError()) return;

  int eventBase = 0, errorBase = 0;
  if (XCompositeQueryExtension(display, &eventBase, &errorBase)) {
    detail::ClearRequestError();
    XCompositeRedirectWindow(display, s.mWindow, CompositeRedirectAutomatic);
    XSync(display, False);
    s.mComposite = !detail::HadRequestError();
  }
  if (XShmQueryExtension(display)) {
    s.mShmImage = XShmCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, nullptr, &s.mShmInfo,
                                  unsigned(inClientWidth), unsigned(inClientHeight));
    if (s.mShmImage && s.mShmImage->bits_per_pixel != 32) {
      XDestroyImage(s.mShmImage);
      s.mShmImage = nullptr;
    }
    if (s.mShmImage) {
      s.mShmInfo.shmid = shmget(IPC_PRIVATE, size_t(s.mShmImage->bytes_per_line) * size_t(s.mShmImage->height),
                                IPC_CREAT | 0600);
      void* address = s.mShmInfo.shmid >= 0 ? shmat(s.mShmInfo.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
      if (address != reinterpret_cast<void*>(-1)) {
        s.mShmInfo.shmaddr = s.mShmImage->data = static_cast<char*>(address);
        s.mShmInfo.readOnly = False;
        detail::ClearRequestError();
        const bool attached = XShmAttach(display, &s.mShmInfo);
        XSync(display, False);
        s.mShm = attached && !detail::HadRequestError();
      }
      // The segment goes away with its last user, even if this process ends abruptly.
      if (s.mShmInfo.shmid >= 0) shmctl(s.mShmInfo.shmid, IPC_RMID, nullptr);
      if (!s.mShm) {
        if (s.mShmInfo.shmaddr) shmdt(s.mShmInfo.shmaddr);
        s.mShmImage->data = nullptr;
        XDestroyImage(s.mShmImage);
        s.mShmImage = nullptr;
        s.mShmInfo = XShmSegmentInfo{};
      }
    }
  }
}

WindowCapture::~WindowCapture() {
  State& s = *mState;
  if (!s.mConnection) return;
  Display* display = s.mConnection.Get();
  detail::ClearRequestError();
  if (s.mShm) {
    XShmDetach(display, &s.mShmInfo);
    XSync(display, False);
    shmdt(s.mShmInfo.shmaddr);
    s.mShmImage->data = nullptr;
    XDestroyImage(s.mShmImage);
  }
  if (s.mComposite) XCompositeUnredirectWindow(display, s.mWindow, CompositeRedirectAutomatic);
  XSync(display, False);
}

bool WindowCapture::IsValid() const { return mState->mConnection && mBits && mWidth > 0; }
bool WindowCapture::UsesComposite() const { return mState->mComposite; }
bool WindowCapture::UsesSharedMemory() const { return mState->mShm; }

bool WindowCapture::Capture() {
  if (!IsValid()) return false;
  State& s = *mState;
  Display* display = s.mConnection.Get();
  XWindowAttributes attributes{};
  detail::ClearRequestError();
  if (!XGetWindowAttributes(display, s.mWindow, &attributes) || detail::HadRequestError()) return false;
  if (attributes.map_state != IsViewable) return false;
  // A window that shrank is read at its present size; the rest of the buffer keeps what it held.
  const int width = std::min(s.mClientWidth, attributes.width);
  const int height = std::min(mHeight, attributes.height);
  if (width <= 0 || height <= 0) return false;

  Drawable drawable = s.mWindow;
  Pixmap pixmap = 0;
  if (s.mComposite) {
    pixmap = XCompositeNameWindowPixmap(display, s.mWindow);
    XSync(display, False);
    if (detail::HadRequestError()) {
      pixmap = 0;
      detail::ClearRequestError();
    } else {
      drawable = pixmap;
    }
  }
  bool done = false;
  if (s.mShm && width == s.mClientWidth && height == mHeight) {
    done = XShmGetImage(display, drawable, s.mShmImage, 0, 0, AllPlanes) && !detail::HadRequestError();
    if (done) CopyRows(s.mShmImage, width, height, mBits.get(), GetStride());
  }
  if (!done) {
    detail::ClearRequestError();
    XImage* image = XGetImage(display, drawable, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image && !detail::HadRequestError() && image->bits_per_pixel == 32) {
      CopyRows(image, width, height, mBits.get(), GetStride());
      done = true;
    }
    if (image) XDestroyImage(image);
  }
  if (pixmap) XFreePixmap(display, pixmap);
  return done;
}

}  // namespace platform::display
