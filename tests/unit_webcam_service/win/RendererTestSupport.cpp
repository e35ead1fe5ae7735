#include "tests/unit_webcam_service/win/RendererTestSupport.h"

#include "unit_webcam_service/gfx/image/Image.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "vek/ByteBuffer.h"

#include <cstring>

namespace lumora::test {

using namespace platform::ks;

void FakeObserver::OnNewFrame() {
  {
    std::lock_guard lock(mMutex);
    ++mNewFrames;
  }
  mChanged.notify_all();
}

bool FakeObserver::WaitForNewFrames(int inCount, std::chrono::milliseconds inTimeout) {
  std::unique_lock lock(mMutex);
  return mChanged.wait_for(lock, inTimeout, [&] { return mNewFrames.load() >= inCount; });
}

namespace {
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
}  // namespace

platform::dshow::CMediaType MakeType(const TypeSpec& inSpec) {
  platform::dshow::CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&inSpec.mSubtype);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = inSpec.mWidth;
  header.biHeight = inSpec.mHeight;
  header.biPlanes = 1;
  header.biBitCount = inSpec.mBitCount;
  header.biCompression = inSpec.mCompression;
  header.biSizeImage = inSpec.mImageSize;
  const RECT source = inSpec.mSourceBottom > 0 ? RECT{0, 0, inSpec.mWidth, inSpec.mSourceBottom} : RECT{0, 0, 0, 0};
  if (inSpec.mSecondForm) {
    VIDEOINFOHEADER2 info{};
    info.rcSource = source;
    info.AvgTimePerFrame = inSpec.mPerFrame;
    info.dwInterlaceFlags = inSpec.mInterlaceFlags;
    info.dwPictAspectRatioX = inSpec.mAspectX;
    info.dwPictAspectRatioY = inSpec.mAspectY;
    info.bmiHeader = header;
    type.SetFormatType(&FORMAT_VideoInfo2);
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  } else {
    VIDEOINFOHEADER info{};
    info.rcSource = source;
    info.AvgTimePerFrame = inSpec.mPerFrame;
    info.bmiHeader = header;
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  }
  return type;
}

namespace {
TypeSpec Spec(const platform::com::GUID& inSubtype, uint32_t inFourCC, int32_t inWidth, int32_t inHeight,
              uint16_t inBits, uint32_t inImageSize) {
  TypeSpec spec;
  spec.mSubtype = inSubtype;
  spec.mWidth = inWidth;
  spec.mHeight = inHeight;
  spec.mBitCount = inBits;
  spec.mCompression = inFourCC;
  spec.mImageSize = inImageSize;
  return spec;
}
}  // namespace

TypeSpec Yuy2(int32_t inWidth, int32_t inHeight) {
  return Spec(MEDIASUBTYPE_YUY2, FourCC('Y', 'U', 'Y', '2'), inWidth, inHeight, 16, uint32_t(inWidth * inHeight * 2));
}

TypeSpec Nv12(int32_t inWidth, int32_t inHeight) {
  return Spec(MEDIASUBTYPE_NV12, FourCC('N', 'V', '1', '2'), inWidth, inHeight, 12,
              uint32_t(inWidth * inHeight * 3 / 2));
}

TypeSpec Rgb24(int32_t inWidth, int32_t inHeight) {
  const int32_t rows = inHeight < 0 ? -inHeight : inHeight;
  return Spec(MEDIASUBTYPE_RGB24, 0, inWidth, inHeight, 24, uint32_t(((inWidth * 3 + 3) & ~3) * rows));
}

TypeSpec Mjpg(int32_t inWidth, int32_t inHeight) {
  return Spec(MEDIASUBTYPE_MJPG, FourCC('M', 'J', 'P', 'G'), inWidth, inHeight, 24, uint32_t(inWidth * inHeight * 3));
}

TestSample::TestSample(size_t inSize, uint8_t inFill) : mBytes(inSize, inFill) {
  platform::com::HRESULT hr = S_OK;
  mSample = new platform::dshow::CMediaSample("test sample", nullptr, &hr, mBytes.data(), long(inSize));
  mSample->AddRef();
}

TestSample::~TestSample() { mSample->Release(); }

void TestSample::SetTime(int64_t inStart, int64_t inEnd) {
  if (inEnd < 0) {
    mSample->SetTime(nullptr, nullptr);
    return;
  }
  int64_t start = inStart, end = inEnd;
  mSample->SetTime(&start, &end);
}

std::vector<uint8_t> MakeJpeg(int inWidth, int inHeight, uint8_t inGrey) {
  vek::gfx::Image image(uint32_t(inWidth), uint32_t(inHeight), vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < inHeight; ++y) std::memset(image.GetWritableRow(y), inGrey, size_t(inWidth) * 3);
  vek::ByteBuffer bytes;
  if (!vek::gfx::EncodeImage(bytes, image, 1, nullptr)) return {};
  return std::vector<uint8_t>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

}  // namespace lumora::test
