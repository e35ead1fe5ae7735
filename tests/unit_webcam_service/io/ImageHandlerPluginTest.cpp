#include "unit_webcam_service/io/ImageHandlerPlugin.h"

#include "unit_webcam_service/io/ImageFiles.h"

#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "vek/PixelFormat.h"
#include "vek/Registry.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace vek::gfx {
namespace {

using Bytes = std::vector<uint8_t>;

// A fake picture as the stand-in plug-in reads it.
Bytes FakePicture(uint16_t inWidth, uint16_t inHeight, uint8_t inType, uint32_t inStride, const Bytes& inRows) {
  Bytes file = {'F', 'A', 'K', 'E', uint8_t(inWidth), uint8_t(inWidth >> 8), uint8_t(inHeight), uint8_t(inHeight >> 8),
                inType};
  for (int i = 0; i < 4; ++i) file.push_back(uint8_t(inStride >> (8 * i)));
  file.insert(file.end(), inRows.begin(), inRows.end());
  return file;
}

class ImageHandlerPluginTest : public ::testing::Test {
protected:
  void TearDown() override {
    for (const char* name : {"VEK_FAKE_HANDLER_VERSION", "VEK_FAKE_HANDLER_ENCODE", "VEK_FAKE_HANDLER_FORMAT"})
      unsetenv(name);
    // The next test starts without a plug-in unless it records one.
    RegistryWriteString(1, MBString("Software\\Vek\\Dlls\\VekImageHandler"), MBString(), 1);
    ImageHandlerPlugin::RebindForTesting();
  }

  // Records the library as the family's image handler and binds it.
  void Install(const char* inLibrary) {
    mLibrary = inLibrary;
    ASSERT_TRUE(RegistryWriteString(1, MBString("Software\\Vek\\Dlls\\VekImageHandler"), MBString(inLibrary), 1));
    ImageHandlerPlugin::RebindForTesting();
    Call<void>("FakeHandlerReset");
  }

  // Calls a test export of the bound library.
  template <class R, class... A>
  R Call(const char* inName, A... inArguments) {
    void* handle = dlopen(mLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << "the plug-in is not loaded";
    if (handle == nullptr) return R();
    auto function = reinterpret_cast<R (*)(A...)>(dlsym(handle, inName));
    if constexpr (std::is_void_v<R>) {
      function(inArguments...);
      dlclose(handle);
    } else {
      R result = function(inArguments...);
      dlclose(handle);
      return result;
    }
  }

  testing::ScopedMachineRoot mRoot;
  std::string mLibrary;
};

TEST_F(ImageHandlerPluginTest, WithoutTheLibraryNothingChanges) {
  ImageHandlerPlugin::RebindForTesting();
  EXPECT_FALSE(ImageHandlerPlugin::Get().IsBound());
  EXPECT_EQ(GetImageFileExtensions().size(), 14u);
  EXPECT_EQ(ImageFormatFromPath(Path("/a/b.fake")), image::kImageFormatUnknown);
  const Bytes file = FakePicture(1, 1, PixelFormat_RGB, 3, {1, 2, 3});
  const image::RawImageData data(ByteBuffer(file.data(), unsigned(file.size())), image::kImageFormatPlugin);
  EXPECT_FALSE(DecodeImage(&data, kFileLoadOptions, nullptr).IsValid());
  ByteBuffer out;
  EXPECT_FALSE(EncodeImage(out, Image(2, 2, PixelFormat_RGB), image::kImageFormatPlugin, nullptr));
}

TEST_F(ImageHandlerPluginTest, ExtensionsFormatsAndFiles) {
  Install(VEK_FAKE_IMAGE_HANDLER);
  ASSERT_TRUE(ImageHandlerPlugin::Get().IsBound());
  // "png" keeps its fourth place; only the new extension is added at the end.
  const std::vector<MBString> list = GetImageFileExtensions();
  ASSERT_EQ(list.size(), 15u);
  EXPECT_EQ(list[3].ToUTF8(), "png");
  EXPECT_EQ(list[14].ToUTF8(), "fake");
  EXPECT_EQ(ImageFormatFromPath(Path("/a/b.fake")), image::kImageFormatPlugin);
  EXPECT_EQ(ImageFormatFromPath(Path("/a/b.png")), image::kImageFormatPNG);
  EXPECT_EQ(ImageFormatFromPath(Path("/a/b.gif")), image::kImageFormatUnknown);

  // Stride 4 for a 1-pixel RGB row: the plug-in's own layout is kept; the request converts after.
  const Bytes file = FakePicture(1, 2, PixelFormat_RGB, 4, {1, 2, 3, 0, 4, 5, 6, 0});
  const image::RawImageData data(ByteBuffer(file.data(), unsigned(file.size())), image::kImageFormatPlugin);
  const Image own = DecodeImage(&data, kFileLoadOptions, nullptr);
  ASSERT_TRUE(own.IsValid());
  EXPECT_EQ(own.GetFormat(), PixelFormat_RGB);
  EXPECT_EQ(own.GetStride(), 4);
  EXPECT_EQ(own.GetRow(1)[2], 6);
  const Image bgr = DecodeImage(&data, ImageLoadOptions{PixelFormat_BGR, 0, false}, nullptr);
  ASSERT_EQ(bgr.GetFormat(), PixelFormat_BGR);
  EXPECT_EQ(Bytes(bgr.GetRow(0), bgr.GetRow(0) + 3), (Bytes{3, 2, 1}));

  // Saved and loaded through the front end by the extension.
  testing::ScopedTempFolder folder;
  Image picture(3, 2, PixelFormat_RGB);
  for (int i = 0; i < 18; ++i) picture.GetWritablePixels()[i] = uint8_t(i * 9);
  const Path path(MBString(folder.File("picture.fake")));
  ASSERT_TRUE(SaveImage(picture, path, nullptr));
  Image loaded;
  ASSERT_TRUE(LoadImage(loaded, path));
  EXPECT_EQ(Bytes(loaded.GetRow(1), loaded.GetRow(1) + 9), Bytes(picture.GetRow(1), picture.GetRow(1) + 9));
  EXPECT_EQ(Call<int>("FakeHandlerEncodeCount"), 1);
}

TEST_F(ImageHandlerPluginTest, OtherVersionsLeaveItInert) {
  setenv("VEK_FAKE_HANDLER_VERSION", "1", 1);
  Install(VEK_FAKE_IMAGE_HANDLER);
  EXPECT_FALSE(ImageHandlerPlugin::Get().IsBound());
  EXPECT_EQ(GetImageFileExtensions().size(), 14u);
  EXPECT_EQ(ImageFormatFromPath(Path("/a/b.fake")), image::kImageFormatUnknown);
  ByteBuffer out;
  EXPECT_FALSE(ImageHandlerPlugin::Get().EncodeImage(out, Image(2, 2, PixelFormat_RGB16)));
  EXPECT_EQ(Call<int>("FakeHandlerEncodeCount"), 0);
}

TEST_F(ImageHandlerPluginTest, EncodingRetriesAtSixteenBits) {
  Install(VEK_FAKE_IMAGE_HANDLER);
  Image rgba(2, 1, PixelFormat_RGBA);
  std::memcpy(rgba.GetWritablePixels(), "\x10\x20\x30\x40\x50\x60\x70\x80", 8);

  struct Case {
    const char* mMode;
    bool mAlphaInvalid;
    int mRetry;
  };
  const Case cases[] = {{"refuse8", false, PixelFormat_RGB16}, {"hint8", false, PixelFormat_RGBA16},
                        {"hint8", true, PixelFormat_RGB16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mMode) + (c.mAlphaInvalid ? " alpha invalid" : ""));
    setenv("VEK_FAKE_HANDLER_ENCODE", c.mMode, 1);
    Call<void>("FakeHandlerReset");
    Image picture = rgba;
    picture.SetAlphaInvalid(c.mAlphaInvalid);
    ByteBuffer out;
    ASSERT_TRUE(ImageHandlerPlugin::Get().EncodeImage(out, picture));
    ASSERT_EQ(Call<int>("FakeHandlerEncodeCount"), 2);
    EXPECT_EQ(Call<int>("FakeHandlerEncodedType", 0), PixelFormat_RGBA);
    EXPECT_EQ(Call<int>("FakeHandlerEncodedType", 1), c.mRetry);
    // The refusal's byte is gone: the retry wrote into an emptied buffer.
    ASSERT_GE(out.GetSize(), 13u);
    EXPECT_EQ(std::memcmp(out.GetData(), "FAKE", 4), 0);
    EXPECT_EQ(out.GetData()[8], c.mRetry);
  }
}

TEST_F(ImageHandlerPluginTest, ReportedSizesAreCheckedBeforeAllocating) {
  Install(VEK_FAKE_IMAGE_HANDLER);
  const Bytes file = FakePicture(1, 1, PixelFormat_RGB, 3, {1, 2, 3});
  const ByteBuffer bytes(file.data(), unsigned(file.size()));
  for (const char* format : {"huge", "narrow", "type"}) {
    setenv("VEK_FAKE_HANDLER_FORMAT", format, 1);
    EXPECT_FALSE(ImageHandlerPlugin::Get().DecodeImage(bytes, 0).IsValid()) << format;
  }
  EXPECT_EQ(Call<int>("FakeHandlerDecodeCalls"), 0);
  unsetenv("VEK_FAKE_HANDLER_FORMAT");
  EXPECT_TRUE(ImageHandlerPlugin::Get().DecodeImage(bytes, 0).IsValid());
  EXPECT_EQ(Call<int>("FakeHandlerDecodeCalls"), 1);
}

TEST_F(ImageHandlerPluginTest, MissingExportsAreNeverCalled) {
  Install(VEK_FAKE_IMAGE_HANDLER_PARTIAL);
  EXPECT_EQ(GetImageFileExtensions().size(), 15u);
  const Bytes file = FakePicture(1, 1, PixelFormat_RGB, 3, {1, 2, 3});
  EXPECT_FALSE(ImageHandlerPlugin::Get().DecodeImage(ByteBuffer(file.data(), unsigned(file.size())), 0).IsValid());
  ByteBuffer out;
  EXPECT_FALSE(ImageHandlerPlugin::Get().EncodeImage(out, Image(2, 2, PixelFormat_RGB)));
}

}  // namespace
}  // namespace vek::gfx
