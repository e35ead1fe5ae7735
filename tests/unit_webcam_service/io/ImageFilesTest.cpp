#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"
#include "unit_webcam_service/io/JPEGFile.h"
#include "unit_webcam_service/io/PNGFile.h"

#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/io/CodecFixtures.h"
#include "vek/DiagnosticDumps.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace vek::gfx {
namespace {

using image::RawImageData;
using testing::PNGLayout;
using testing::Repeat;
using testing::Samples;

ByteBuffer ToBuffer(const Samples& inBytes) { return ByteBuffer(inBytes.data(), unsigned(inBytes.size())); }
std::string ToText(const Samples& inBytes) { return std::string(inBytes.begin(), inBytes.end()); }

Samples RGBPNG(int inWidth, int inHeight, const Samples& inPixel) {
  PNGLayout layout;
  layout.mWidth = inWidth;
  layout.mHeight = inHeight;
  layout.mRows = Repeat(inPixel, inWidth * inHeight);
  return testing::WritePNGFixture(layout);
}

Samples GreyPNG(int inWidth, int inHeight, uint8_t inValue) {
  PNGLayout layout;
  layout.mWidth = inWidth;
  layout.mHeight = inHeight;
  layout.mColourType = PNG_COLOR_TYPE_GRAY;
  layout.mRows.assign(size_t(inWidth * inHeight), inValue);
  return testing::WritePNGFixture(layout);
}

Samples FirstBytes(const Image& inImage, size_t inCount) {
  const uint8_t* row = inImage.GetRow(0);
  return Samples(row, row + inCount);
}

Image EncodedImage(int inType, const Samples& inBytes) {
  ImageDescriptor descriptor;
  descriptor.mWidth = 16;
  descriptor.mHeight = 16;
  descriptor.mFormat = inType;
  descriptor.mStride = int32_t(inBytes.size());
  descriptor.mPixelAspect = 1.0;
  Image image(descriptor);
  std::memcpy(image.GetWritablePixels(), inBytes.data(), inBytes.size());
  return image;
}

TEST(ImageFiles, ExtensionListAndFormatsByExtension) {
  const std::vector<MBString> list = GetImageFileExtensions();
  const char* expected[] = {"jpg", "jpeg", "jps", "png", "lumoraphoto", "bmp", "tga",
                            "tif", "tiff", "iff", "mpo", "rawvek", "ppm", "pnm"};
  ASSERT_EQ(list.size(), 14u);
  for (size_t i = 0; i < 14; ++i) EXPECT_EQ(list[i].ToUTF8(), expected[i]);

  const std::pair<const char*, int> cases[] = {
      {"/a/b.JPG", 1}, {"/a/b.Jpeg", 1}, {"/a/b.MPO", 1}, {"/a/b.jps", 1}, {"/a/b.png", 2}, {"/a/b.Bmp", 4},
      {"/a/b.tga", 5}, {"/a/b.TIFF", 6}, {"/a/b.tif", 6}, {"/a/b.iff", 7}, {"/a/b.RawVEK", 8}, {"/a/b.ppm", 10},
      {"/a/b.PNM", 10}, {"/a/b.gif", 3}, {"/a/b.png.txt", 3}, {"/a/b", 3}, {"/a/b.lumoraphoto", 3}, {"/a.jpg/b", 3},
  };
  for (const auto& [path, format] : cases) EXPECT_EQ(ImageFormatFromPath(Path(path)), format) << path;
}

TEST(ImageFiles, DecodeConvertsToTheRequestAndMergesCompanionAlpha) {
  RawImageData data(ToBuffer(RGBPNG(4, 3, {10, 20, 30})), image::kImageFormatPNG);
  // Requests the PNG reader does not honour are converted afterwards.
  Image image = DecodeImage(&data, {PixelFormat_Float32, 0, false}, nullptr);
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(image.GetFormat(), PixelFormat_Float32);
  image = DecodeImage(&data, {PixelFormat_RGBA16, 0, false}, nullptr);
  ASSERT_EQ(image.GetFormat(), PixelFormat_RGBA16);
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(image.GetRow(0))[3], 0xFFFF);

  // A companion of the same size becomes the alpha; type 0 then means RGBA.
  data.SetCompanion(new RawImageData(ToBuffer(GreyPNG(4, 3, 99)), image::kImageFormatPNG));
  image = DecodeImage(&data, {}, nullptr);
  ASSERT_EQ(image.GetFormat(), PixelFormat_RGBA);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(image.GetRow(y)[4 * 3 + 3], 99);
  EXPECT_EQ(FirstBytes(image, 4), (Samples{10, 20, 30, 99}));
  // Another requested type leaves the companion out.
  image = DecodeImage(&data, {PixelFormat_BGR, 0, false}, nullptr);
  EXPECT_EQ(FirstBytes(image, 3), (Samples{30, 20, 10}));
  // A companion of another size is ignored: the alpha that decoding produced stays.
  data.SetCompanion(new RawImageData(ToBuffer(GreyPNG(3, 3, 99)), image::kImageFormatPNG));
  image = DecodeImage(&data, {}, nullptr);
  EXPECT_EQ(FirstBytes(image, 4), (Samples{10, 20, 30, 255}));

  // Nothing, an unknown format and formats without a reader give the empty image.
  EXPECT_FALSE(DecodeImage(nullptr, {}, nullptr).IsValid());
  for (int format : {3, 8, 0, 99}) {
    RawImageData other(ToBuffer(RGBPNG(4, 3, {1, 2, 3})), format);
    EXPECT_FALSE(DecodeImage(&other, {}, nullptr).IsValid()) << format;
  }
}

TEST(ImageFiles, JPEGGetsTheOptionsUnchangedAndFillsTheInfo) {
  const Samples jpeg = testing::WriteJPEGFixture(16, 16, JCS_RGB, 3, Repeat({200, 100, 50}, 256));
  RawImageData data(ToBuffer(jpeg), image::kImageFormatJPEG);
  ImageFileInfo info;
  info.flags = ImageFileInfo::kHasParallax;  // stale facts of an earlier file go
  const Image image = DecodeImage(&data, {PixelFormat_YUV, 100, false}, &info);
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(image.GetFormat(), PixelFormat_YUV);
  EXPECT_EQ(info.flags, 0);
  // The JPEG reader refuses BGRA, and DecodeImage does not retry.
  EXPECT_FALSE(DecodeImage(&data, {PixelFormat_BGRA, 0, false}, nullptr).IsValid());
}

TEST(ImageFiles, DecodeEncodedRetriesAsTheFileTypeAndConverts) {
  const Samples greyJPEG = testing::WriteJPEGFixture(16, 16, JCS_GRAYSCALE, 1, Samples(256, 90));
  testing::AddFuzzSeed("jpegdec", "mjpg-grey.jpg", greyJPEG);
  const Image frame = EncodedImage(PixelFormat_JPEG, greyJPEG);
  ASSERT_TRUE(PixelFormatIsEncoded(frame.GetFormat()));

  // A grey frame requested as YUV: refused by the reader, decoded as UInt8, converted.
  EXPECT_FALSE(DecodeEncodedImage(frame, {PixelFormat_YUV, 100, false}, nullptr).IsValid());
  Image out;
  ASSERT_TRUE(DecodeEncoded(frame, out, {PixelFormat_YUV, 100, false}));
  EXPECT_EQ(out.GetFormat(), PixelFormat_YUV);
  EXPECT_EQ(out.GetWidth(), 16u);
  EXPECT_NEAR(out.GetRow(5)[3 * 3], 90, 2);
  // BGRA through the retry and a conversion.
  ASSERT_TRUE(DecodeEncoded(frame, out, {PixelFormat_BGRA, 100, false}));
  EXPECT_EQ(out.GetFormat(), PixelFormat_BGRA);
  EXPECT_NEAR(out.GetRow(0)[0], 90, 2);
  EXPECT_EQ(out.GetRow(0)[3], 255);

  // The drawing library's conversion of encoded images decodes through this library.
  Image converted;
  ASSERT_TRUE(frame.ConvertInto(converted, PixelFormat_RGB, 1));
  EXPECT_EQ(converted.GetFormat(), PixelFormat_RGB);
  EXPECT_NEAR(converted.GetRow(15)[45], 90, 2);

  // PNG bytes as pixels.
  const Image png = EncodedImage(PixelFormat_PNG, RGBPNG(5, 5, {1, 2, 3}));
  ASSERT_TRUE(DecodeEncoded(png, out, {}));
  EXPECT_EQ(out.GetFormat(), PixelFormat_RGB);
  EXPECT_EQ(out.GetWidth(), 5u);

  // Not encoded, or bytes that do not decode: false, out untouched.
  const Image rgb(4, 4, PixelFormat_RGB);
  EXPECT_FALSE(DecodeEncoded(rgb, out, {}));
  EXPECT_FALSE(DecodeEncodedImage(rgb, {}, nullptr).IsValid());
  const Image broken = EncodedImage(PixelFormat_JPEG, Samples(40, 0x33));
  EXPECT_FALSE(DecodeEncoded(broken, out, {PixelFormat_RGB, 0, false}));
  EXPECT_EQ(out.GetWidth(), 5u);
  EXPECT_EQ(out.GetFormat(), PixelFormat_RGB);
}

class ImageFileTest : public ::testing::Test {
protected:
  std::string File(const std::string& inName) const { return mFolder.File(inName); }
  vek::testing::ScopedTempFolder mFolder;
};

TEST_F(ImageFileTest, LoadKeepsTheFileTypeOrTheRequest) {
  const std::string path = mFolder.Write("picture.PNG", ToText(RGBPNG(3, 2, {7, 8, 9})));
  Image image;
  ASSERT_TRUE(LoadImage(image, Path(path)));
  EXPECT_EQ(image.GetFormat(), PixelFormat_RGB);
  ASSERT_TRUE(LoadImage(image, Path(path), {PixelFormat_BGRA, 0, false}));
  EXPECT_EQ(image.GetFormat(), PixelFormat_BGRA);
  EXPECT_EQ(FirstBytes(image, 4), (Samples{9, 8, 7, 255}));

  // A missing or empty file leaves the image as it was; bytes that do not decode empty it.
  EXPECT_FALSE(LoadImage(image, Path(File("missing.png"))));
  EXPECT_FALSE(LoadImage(image, Path(mFolder.Write("empty.png", ""))));
  EXPECT_EQ(image.GetFormat(), PixelFormat_BGRA);
  EXPECT_FALSE(LoadImage(image, Path(mFolder.Write("broken.png", "\x89PNG\r\n\x1a\n but nothing more"))));
  EXPECT_FALSE(image.IsValid());
  // No content sniffing: PNG bytes under a JPEG or an unknown extension do not load.
  EXPECT_FALSE(LoadImage(image, Path(mFolder.Write("png.jpg", ToText(RGBPNG(3, 2, {7, 8, 9}))))));
  EXPECT_FALSE(LoadImage(image, Path(mFolder.Write("png.gif", ToText(RGBPNG(3, 2, {7, 8, 9}))))));
}

TEST_F(ImageFileTest, SaveChoosesTheEncoderByExtensionWithAnRGBRetry) {
  Image rgba(6, 4, PixelFormat_RGBA);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) std::memcpy(rgba.GetWritableRow(y) + 4 * x, "\xC8\x64\x32\x10", 4);
  const ImageSaveOptions options;
  // RGBA is no JPEG type: saved through the conversion to RGB.
  ASSERT_TRUE(SaveImage(rgba, Path(File("a.JPG")), &options));
  Image back;
  ASSERT_TRUE(LoadImage(back, Path(File("a.JPG"))));
  EXPECT_EQ(back.GetFormat(), PixelFormat_RGB);
  EXPECT_NEAR(back.GetRow(2)[3], 200, 3);
  ASSERT_TRUE(SaveImage(rgba, Path(File("a.png")), nullptr));
  ASSERT_TRUE(LoadImage(back, Path(File("a.png"))));
  EXPECT_EQ(back.GetFormat(), PixelFormat_RGBA);
  EXPECT_EQ(FirstBytes(back, 4), (Samples{200, 100, 50, 16}));
  // RGB565 is no PNG type either.
  Image rgb565(2, 2, PixelFormat_RGB565);
  std::memset(rgb565.GetWritablePixels(), 0xFF, 8);
  ASSERT_TRUE(SaveImage(rgb565, Path(File("b.png")), nullptr));
  ASSERT_TRUE(LoadImage(back, Path(File("b.png"))));
  EXPECT_EQ(FirstBytes(back, 3), (Samples{31 << 3, 63 << 2, 31 << 3}));  // the row conversion widens by shifts

  // Formats without an encoder, unknown extensions, invalid images and unwritable paths.
  for (const char* name : {"c.tga", "c.iff", "c.ppm", "c.pnm", "c.gif", "c"}) {
    EXPECT_FALSE(SaveImage(rgba, Path(File(name)), &options)) << name;
    EXPECT_NE(access(File(name).c_str(), F_OK), 0) << name;  // nothing written
  }
  EXPECT_FALSE(SaveImage(Image(), Path(File("d.png")), nullptr));
  EXPECT_NE(access(File("d.png").c_str(), F_OK), 0);
  EXPECT_FALSE(SaveImage(rgba, Path(File("no/such/folder/e.png")), nullptr));
}

TEST_F(ImageFileTest, EveryFormatThroughTheFrontEnd) {
  Image rgb(5, 3, PixelFormat_RGB);
  for (int i = 0; i < 45; ++i) rgb.GetWritablePixels()[i] = uint8_t(i * 5);
  // BMP and TIFF are written and read by their extensions; the raw format keeps any type.
  for (const char* name : {"p.bmp", "p.TIF", "p.tiff", "p.rawvek"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(SaveImage(rgb, Path(File(name)), nullptr));
    Image back;
    ASSERT_TRUE(LoadImage(back, Path(File(name))));
    EXPECT_EQ(back.GetFormat(), PixelFormat_RGB);
    EXPECT_EQ(FirstBytes(back, 15), FirstBytes(rgb, 15));
    EXPECT_EQ(Samples(back.GetRow(2), back.GetRow(2) + 15), Samples(rgb.GetRow(2), rgb.GetRow(2) + 15));
  }
  Image yuv(4, 2, PixelFormat_YUY2);
  std::memset(yuv.GetWritablePixels(), 0x51, 16);
  ASSERT_TRUE(SaveImage(yuv, Path(File("y.rawvek")), nullptr));
  Image back;
  ASSERT_TRUE(LoadImage(back, Path(File("y.rawvek")), {PixelFormat_RGB, 0, false}));
  EXPECT_EQ(back.GetFormat(), PixelFormat_YUY2);  // the raw reader's own result
  // YUV is no BMP type: saved through the conversion to RGB.
  ASSERT_TRUE(SaveImage(yuv, Path(File("y.bmp")), nullptr));
  ASSERT_TRUE(LoadImage(back, Path(File("y.bmp"))));
  EXPECT_EQ(back.GetFormat(), PixelFormat_RGB);

  // TGA, IFF and PPM are read by their codes; the request converts afterwards.
  const Samples tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0x20, 30, 20, 10};
  const Samples ppm = {'P', '6', ' ', '1', ' ', '1', ' ', '2', '5', '5', ' ', 10, 20, 30};
  // FOR4 / CIMG: TBHD 1 x 1 with colour and depth, one ZBUF tile (3.0), one RGBA tile (10, 20, 30).
  const Samples iff = {70, 79, 82, 52, 0, 0, 0, 76, 67, 73, 77, 71, 84, 66, 72, 68, 0, 0, 0, 24, 0, 0, 0, 1, 0,
                       0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0, 90, 66, 85, 70, 0, 0,
                       0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 64, 64, 0, 0, 82, 71, 66, 65, 0, 0, 0, 11, 0, 0,
                       0, 0, 0, 0, 0, 0, 10, 20, 30, 0};
  const std::pair<int, Samples> cases[] = {{image::kImageFormatTGA, tga}, {image::kImageFormatPPM, ppm},
                                           {image::kImageFormatIFF, iff}};
  for (const auto& [format, bytes] : cases) {
    SCOPED_TRACE(format);
    const RawImageData data(ToBuffer(bytes), format);
    const Image decoded = DecodeImage(&data, {PixelFormat_BGR, 0, false}, nullptr);
    ASSERT_TRUE(decoded.IsValid());
    EXPECT_EQ(decoded.GetFormat(), PixelFormat_BGR);
    EXPECT_EQ(FirstBytes(decoded, 3), (Samples{30, 20, 10}));
  }
  const RawImageData depth(ToBuffer(iff), image::kImageFormatIFF);
  const Image z = DecodeImage(&depth, {0, 0, true}, nullptr);
  ASSERT_EQ(z.GetFormat(), PixelFormat_Float32);
  EXPECT_EQ(reinterpret_cast<const float*>(z.GetRow(0))[0], 3.0f);
}

// A decode whose source was shut down stops between rows, failing, in the readers that take
// their rows one by one; the same file reads whole when nothing asks it to stop.
TEST_F(ImageFileTest, ADecodeStopsWhenItIsCancelled) {
  Image rgb(64, 48, PixelFormat_RGB);
  for (size_t i = 0; i < size_t(64 * 48 * 3); ++i) rgb.GetWritablePixels()[i] = uint8_t(i * 7);
  for (const char* name : {"c.png", "c.jpg", "c.tif"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(SaveImage(rgb, Path(File(name)), nullptr));
    for (const bool cancelled : {false, true}) {
      const std::atomic<bool> cancel{cancelled};
      const ScopedDecodeCancel scope(cancel);
      Image back;
      EXPECT_EQ(LoadImage(back, Path(File(name))), !cancelled);
    }
    Image after;
    EXPECT_TRUE(LoadImage(after, Path(File(name)))) << "the scope ended";
  }
}

TEST_F(ImageFileTest, DiagnosticImagesGoOnlyToTheDiagnosticsFolder) {
  Image rgb(3, 2, PixelFormat_RGB);
  for (int y = 0; y < 2; ++y) std::memset(rgb.GetWritableRow(y), 0x40, 9);
  const std::string folder = mFolder.File("diagnostics");
  unsetenv(kDiagnosticsFolderVariable);
  EXPECT_FALSE(SaveDiagnosticImage(rgb, MBString("BLUR_MAP.png")));
  EXPECT_NE(access(folder.c_str(), F_OK), 0);

  setenv(kDiagnosticsFolderVariable, folder.c_str(), 1);
  EXPECT_TRUE(SaveDiagnosticImage(rgb, MBString("BLUR_MAP.png")));
  EXPECT_FALSE(SaveDiagnosticImage(rgb, MBString("BLUR_MAP.tga")));  // no encoder
  EXPECT_FALSE(SaveDiagnosticImage(rgb, MBString("../BLUR_MAP.png")));
  unsetenv(kDiagnosticsFolderVariable);
  Image back;
  ASSERT_TRUE(LoadImage(back, Path(File("diagnostics/BLUR_MAP.png"))));
  EXPECT_EQ(FirstBytes(back, 3), (Samples{0x40, 0x40, 0x40}));
  EXPECT_NE(access(mFolder.File("BLUR_MAP.png").c_str(), F_OK), 0);  // nothing beside it
}

TEST_F(ImageFileTest, SearchPathTriesTheNameThenTheResourceFolders) {
  // The resource folders are built once per process: VEKBIN must be set before the first use.
  const std::string bin = mFolder.File("bin");
  setenv("VEKBIN", bin.c_str(), 1);
  mFolder.Write("bin/resource/Logo.png", ToText(RGBPNG(2, 2, {1, 2, 3})));
  mFolder.Write("cwd/Icon.png", ToText(GreyPNG(3, 3, 5)));
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(File("cwd").c_str()), 0);

  Image image;
  EXPECT_TRUE(LoadImageFromSearchPath(MBString("Icon.png"), image));
  EXPECT_EQ(image.GetFormat(), PixelFormat_UInt8);
  EXPECT_TRUE(LoadImageFromSearchPath(MBString("Logo.png"), image));
  EXPECT_EQ(image.GetFormat(), PixelFormat_RGB);
  EXPECT_EQ(image.GetWidth(), 2u);
  // Nothing found: the image stays.
  EXPECT_FALSE(LoadImageFromSearchPath(MBString("Missing.png"), image));
  EXPECT_EQ(image.GetWidth(), 2u);
  ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
}  // namespace vek::gfx
