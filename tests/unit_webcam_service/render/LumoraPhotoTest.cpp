#include "unit_webcam_service/render/LumoraPhoto.h"
#include "unit_webcam_service/render/LumoraPhotoData.h"

#include "PhotoTestSupport.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestData.h"

#include <gtest/gtest.h>

using lumora::LumoraPhoto;
using lumora::LumoraPhotoData;
using vek::ByteBuffer;
using vek::MetaData;
using vek::image::RawImageData;
using vek::image::RGBImage;
using vek::image::RGBUB24;
using namespace phototest;

namespace {

ByteBuffer Buffer(const std::string& inText) {
  return ByteBuffer(reinterpret_cast<const uint8_t*>(inText.data()), unsigned(inText.size()));
}

std::string Text(const ByteBuffer& inBytes) {
  return std::string(reinterpret_cast<const char*>(inBytes.GetData()), inBytes.GetSize());
}

// A block with every kind of photo entry and some of the user's own.
MetaData RichEntries() {
  MetaData entries;
  entries.SetBinary("LMPSourceImage", Buffer("source"));
  entries.SetInt("LMPSourceImageType", 2);
  entries.SetBinary("LMPDepthImage", Buffer("depth"));
  entries.SetInt("LMPDepthImageType", 4);
  entries.SetBinary("LMPDepthData", Buffer("opaque"));
  entries.SetBinary("LMPViewPrefixImage0", Buffer("view0"));
  entries.SetInt("LMPViewPrefixImageType0", 1);
  entries.SetBinary("LMPViewPrefixAlpha0", Buffer("alpha0"));
  entries.SetInt("LMPViewPrefixAlphaType0", 2);
  entries.SetBinary("LMPViewPrefixImage1", Buffer("view1"));
  entries.SetInt("LMPViewPrefixImageType1", 1);
  entries.SetInt("LMPNumViews", 2);
  entries.SetInt("LMPNumOverlays", 5);
  entries.SetDouble("LMPSceneDepth", 0.3);
  entries.SetDouble("LMPFocalPoint", 0.6666);
  entries.SetString("LMPRelatedURL", "https://example.com/photo");
  entries.SetString("LMPOverlayPrefixName0", "frame");
  entries.SetString("Title", "Aloe");
  entries.SetInt("Rating", 4);
  entries.SetDouble("Exposure", 0.125);
  entries.SetBool("Flag", 1);
  entries.SetBinary("Thumbnail", Buffer("thumb"));
  return entries;
}

}  // namespace

TEST(LumoraPhotoData, PhotoKeys) {
  struct Case {
    const char* key;
    bool photo;
  };
  const Case cases[] = {
      {"LMPSourceImage", true},         {"LMPViewPrefixImage12", true},  {"LMPViewPrefixImageType3", true},
      {"LMPOverlayPrefixTop3", true},   {"xLMPNumOverlays", true},       {"LMPCropValue", true},
      {"LMPOverlayPrefixAlphaType1", true},
      {"Title", false},                 {"LMPViewPrefixAlpha0", false},  {"LMPViewPrefixAlphaType0", false},
      {"LMPOverlayPrefixMaintainAspect", false},                         {"LMPSourceImage2", false},
      {"lmpsourceimage", false},        {"LMPCropValue1", false},        {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LumoraPhotoData::IsPhotoKey(c.key), c.photo) << c.key;
}

TEST(LumoraPhotoData, ReadsABlockEncipheredWithTheKey) {
  const ScopedTestKey key;
  LumoraPhotoData data;
  ASSERT_TRUE(data.SetBlob(EncipherBlock(RichEntries())));
  EXPECT_EQ(data.GetBlob().GetSize(), 0u);

  RawImageData image;
  ASSERT_TRUE(data.GetSourceImage(image));
  EXPECT_EQ(Text(image.GetBytes()), "source");
  EXPECT_EQ(image.GetFormat(), 2);
  ASSERT_TRUE(data.GetDepthImage(image));
  EXPECT_EQ(Text(image.GetBytes()), "depth");
  EXPECT_EQ(image.GetFormat(), 4);
  ASSERT_TRUE(data.GetViewImage(1, image));
  EXPECT_EQ(Text(image.GetBytes()), "view1");
  EXPECT_FALSE(data.GetViewImage(2, image));

  // The alpha of view 0 becomes the companion; a view without alpha loses the one it had.
  ASSERT_TRUE(data.GetViewAlpha(0, image));
  ASSERT_NE(image.GetCompanion(), nullptr);
  EXPECT_EQ(Text(image.GetCompanion()->GetBytes()), "alpha0");
  EXPECT_EQ(image.GetCompanion()->GetFormat(), 2);
  EXPECT_FALSE(data.GetViewAlpha(1, image));
  EXPECT_EQ(image.GetCompanion(), nullptr);

  ByteBuffer bytes;
  ASSERT_TRUE(data.GetDepthData(bytes));
  EXPECT_EQ(Text(bytes), "opaque");
  float value = 0;
  ASSERT_TRUE(data.GetSceneDepth(value));
  EXPECT_EQ(value, 0.3f);
  ASSERT_TRUE(data.GetFocalPoint(value));
  EXPECT_EQ(value, 0.6666f);
  int count = 0;
  ASSERT_TRUE(data.GetNumViews(count));
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(data.GetNumOverlays(count));
  EXPECT_EQ(count, 5);
  std::string url;
  ASSERT_TRUE(data.GetRelatedURL(url));
  EXPECT_EQ(url, "https://example.com/photo");
  EXPECT_TRUE(data.HasSourceImage());

  // Only the user's own entries are copied, each with its type.
  MetaData copied;
  copied.SetString("stale", "x");
  data.CopyMetadata(copied);
  EXPECT_EQ(copied.GetCount(), 7u);
  EXPECT_FALSE(copied.HasKey("stale"));
  std::string title;
  EXPECT_TRUE(copied.GetString("Title", title));
  EXPECT_EQ(title, "Aloe");
  int32_t rating = 0;
  EXPECT_TRUE(copied.GetInt("Rating", rating));
  EXPECT_EQ(rating, 4);
  EXPECT_EQ(copied.GetType("Exposure"), MetaData::kDouble);
  EXPECT_EQ(copied.GetType("Flag"), MetaData::kByte);
  EXPECT_EQ(copied.GetType("Thumbnail"), MetaData::kBinary);
  EXPECT_EQ(copied.GetType("LMPViewPrefixAlpha0"), MetaData::kBinary);
  EXPECT_FALSE(copied.HasKey("LMPOverlayPrefixName0"));
}

TEST(LumoraPhotoData, ABlockOfAnotherKeyReadsAsNothing) {
  const ScopedTestKey key;
  lumora::PhotoDataKeyBytes other = kTestKey;
  other[0] ^= 1;
  const ByteBuffer block = EncipherBlock(RichEntries(), other);
  LumoraPhotoData data;
  EXPECT_FALSE(data.SetBlob(block));
  EXPECT_EQ(data.GetBlob().GetSize(), block.GetSize());
  RawImageData image;
  EXPECT_FALSE(data.GetSourceImage(image));
  EXPECT_FALSE(data.HasSourceImage());
  // A companion the caller had stays when the block does not parse at all.
  image.SetCompanion(new RawImageData(Buffer("mine"), 2));
  EXPECT_FALSE(data.GetViewAlpha(0, image));
  ASSERT_NE(image.GetCompanion(), nullptr);
  EXPECT_EQ(Text(image.GetCompanion()->GetBytes()), "mine");
  // The built-in key does not read the test's blocks either.
  lumora::ResetPhotoDataKey();
  EXPECT_FALSE(LumoraPhotoData().SetBlob(EncipherBlock(RichEntries())));
  EXPECT_FALSE(LumoraPhotoData().SetBlob(ByteBuffer()));
}

TEST(LumoraPhotoData, WritersChangeTheEntries) {
  LumoraPhotoData data;
  EXPECT_FALSE(data.EnsureParsed());
  const RawImageData view(Buffer("v3"), 1);
  const RawImageData alpha(Buffer("a3"), 2);
  ASSERT_TRUE(data.SetViewImage(3, view));
  ASSERT_TRUE(data.SetViewAlpha(3, &alpha));
  ASSERT_TRUE(data.SetNumViews(4));
  RawImageData read;
  ASSERT_TRUE(data.GetViewImage(3, read));
  EXPECT_EQ(Text(read.GetBytes()), "v3");
  ASSERT_TRUE(data.GetViewAlpha(3, read));
  EXPECT_EQ(Text(read.GetCompanion()->GetBytes()), "a3");
  EXPECT_TRUE(data.SetViewAlpha(3, nullptr));
  EXPECT_FALSE(data.GetEntries().HasKey("LMPViewPrefixAlpha3"));
  EXPECT_FALSE(data.GetEntries().HasKey("LMPViewPrefixAlphaType3"));
  data.Clear();
  EXPECT_FALSE(data.EnsureParsed());
}

// ---- the photo file object -----------------------------------------------------------------------

class LumoraPhotoFile : public ::testing::Test {
protected:
  std::string File(const std::string& inName) const { return mFolder.File(inName); }
  static vek::Path PathOf(const std::string& inPath) { return vek::Path(vek::MBString(inPath)); }

  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mFolder;
  ScopedTestKey mKey;
};

TEST_F(LumoraPhotoFile, PlainPictureIsNoPhotoButKeepsItsPicture) {
  const std::string path = File("plain.jpg");
  WritePicture(path, 1, TwoColourPicture(64, 32, {200, 0, 0}, {0, 0, 200}));
  LumoraPhoto photo;
  EXPECT_FALSE(photo.ReadFile(PathOf(path)));
  RawImageData source;
  ASSERT_TRUE(photo.GetSourceImage(source));
  EXPECT_EQ(source.GetFormat(), 1);
  const auto decoded = DecodeRGB(source);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->GetWidth(), 64u);
  EXPECT_EQ(photo.GetNumViews(), 0u);
  EXPECT_FALSE(photo.ReadFile(PathOf(File("missing.jpg"))));
}

TEST_F(LumoraPhotoFile, PhotoDataInEveryCarrier) {
  for (int format : {1, 2, 4}) {
    const std::string path = File("photo." + std::to_string(format));
    const ByteBuffer block = EncipherBlock(RichEntries());
    WritePicture(path, format, TwoColourPicture(16, 8, {10, 20, 30}, {40, 50, 60}), &block);
    LumoraPhoto photo;
    ASSERT_TRUE(photo.ReadFile(PathOf(path))) << format;
    EXPECT_TRUE(photo.HasSourceImage());
    EXPECT_EQ(photo.GetNumViews(), 2u);
    EXPECT_EQ(photo.GetNumOverlays(), 5u);
    RawImageData source;
    ASSERT_TRUE(photo.GetSourceImage(source));
    EXPECT_EQ(Text(source.GetBytes()), "source");
    ASSERT_NE(source.GetCompanion(), nullptr);
    EXPECT_EQ(Text(source.GetCompanion()->GetBytes()), "alpha0");
  }
}

TEST_F(LumoraPhotoFile, SideBySidePictureIsCutIntoViews) {
  const RGBUB24 red{250, 0, 0}, blue{0, 0, 250};
  const RGBImage picture = TwoColourPicture(1920, 64, red, blue);
  const struct {
    bool swapped;
    double scaleX;
    uint32_t viewWidth;
  } cases[] = {{false, 1.0, 960}, {true, 1.0, 960}, {false, 2.0, 1920}};
  for (const auto& c : cases) {
    vek::image::StereoInfo stereo;
    stereo.mColumns = 2;
    stereo.mSwapped = c.swapped;
    stereo.mScaleX = c.scaleX;
    const std::string path = File("pair.jps");
    WritePicture(path, 1, picture, nullptr, &stereo);
    LumoraPhoto photo;
    ASSERT_TRUE(photo.ReadFile(PathOf(path)));
    EXPECT_EQ(photo.GetNumViews(), 2u);
    // Not swapped: the left half is view 1 and the right half view 0, which is also the source.
    const RGBUB24 colour0 = c.swapped ? red : blue;
    const RGBUB24 colour1 = c.swapped ? blue : red;
    RawImageData view;
    ASSERT_TRUE(photo.GetView(0, view));
    auto decoded = DecodeRGB(view);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->GetWidth(), c.viewWidth);
    EXPECT_EQ(decoded->GetHeight(), 64u);
    EXPECT_LT(MeanDifference(*decoded, RGBImage(TwoColourPicture(c.viewWidth, 64, colour0, colour0))), 4.0);
    ASSERT_TRUE(photo.GetView(1, view));
    decoded = DecodeRGB(view);
    ASSERT_NE(decoded, nullptr);
    EXPECT_LT(MeanDifference(*decoded, RGBImage(TwoColourPicture(c.viewWidth, 64, colour1, colour1))), 4.0);
    RawImageData source;
    ASSERT_TRUE(photo.GetSourceImage(source));
    decoded = DecodeRGB(source);
    ASSERT_NE(decoded, nullptr);
    EXPECT_LT(MeanDifference(*decoded, RGBImage(TwoColourPicture(c.viewWidth, 64, colour0, colour0))), 4.0);
  }
}

TEST_F(LumoraPhotoFile, AloePairAsJPS) {
  VEK_REQUIRE_TEST_DATA(left, vek::testing::data::kAloeLeft);
  VEK_REQUIRE_TEST_DATA(right, vek::testing::data::kAloeRight);
  // Every fourth pixel of the pair keeps the test quick.
  const auto quarter = [](const std::filesystem::path& inPath) {
    const auto full = DecodeRGB(RawImageData(ToBuffer(vek::testing::ReadFileBytes(inPath)), 1));
    if (full == nullptr) return std::unique_ptr<RGBImage>();
    auto small = std::make_unique<RGBImage>(full->GetWidth() / 4, full->GetHeight() / 4);
    for (uint32_t y = 0; y < small->GetHeight(); ++y)
      for (uint32_t x = 0; x < small->GetWidth(); ++x) small->GetRow(y)[x] = full->GetRow(y * 4)[x * 4];
    return small;
  };
  const auto leftImage = quarter(left);
  const auto rightImage = quarter(right);
  ASSERT_TRUE(leftImage && rightImage);
  const uint32_t width = leftImage->GetWidth();
  const uint32_t height = leftImage->GetHeight();
  RGBImage pair(width * 2, height);
  for (uint32_t y = 0; y < height; ++y) {
    std::copy(leftImage->GetRow(y), leftImage->GetRow(y) + width, pair.GetRow(y));
    std::copy(rightImage->GetRow(y), rightImage->GetRow(y) + width, pair.GetRow(y) + width);
  }
  vek::image::StereoInfo stereo;
  stereo.mColumns = 2;
  const std::string path = File("aloe.jps");
  WritePicture(path, 1, pair, nullptr, &stereo);
  LumoraPhoto photo;
  ASSERT_TRUE(photo.ReadFile(PathOf(path)));
  RawImageData view;
  ASSERT_TRUE(photo.GetView(1, view));
  const auto view1 = DecodeRGB(view);
  ASSERT_TRUE(photo.GetView(0, view));
  const auto view0 = DecodeRGB(view);
  ASSERT_TRUE(view0 && view1);
  // Two JPEG generations apart from the originals: close to its own side, far from the other.
  EXPECT_LT(MeanDifference(*view1, *leftImage), 6.0);
  EXPECT_LT(MeanDifference(*view0, *rightImage), 6.0);
  EXPECT_GT(MeanDifference(*view1, *rightImage), 2 * MeanDifference(*view1, *leftImage));
}

TEST_F(LumoraPhotoFile, GridKeepsItsTopLeftCell) {
  vek::image::StereoInfo stereo;
  stereo.mRows = 2;
  const std::string path = File("over-under.jpg");
  RGBImage picture(32, 32);
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) picture.At(x, y) = y < 16 ? RGBUB24{0, 240, 0} : RGBUB24{240, 240, 240};
  WritePicture(path, 1, picture, nullptr, &stereo);
  LumoraPhoto photo;
  ASSERT_TRUE(photo.ReadFile(PathOf(path)));
  EXPECT_EQ(photo.GetNumViews(), 1u);
  RawImageData view;
  ASSERT_TRUE(photo.GetView(0, view));
  const auto decoded = DecodeRGB(view);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->GetWidth(), 32u);
  EXPECT_EQ(decoded->GetHeight(), 16u);
  EXPECT_LT(MeanDifference(*decoded, RGBImage(TwoColourPicture(32, 16, {0, 240, 0}, {0, 240, 0}))), 4.0);
}

TEST_F(LumoraPhotoFile, MiddleViewFallsBackToTheSource) {
  MetaData entries;
  entries.SetBinary("LMPSourceImage", Buffer("source"));
  entries.SetInt("LMPSourceImageType", 1);
  entries.SetBinary("LMPViewPrefixImage2", Buffer("view2"));
  entries.SetInt("LMPViewPrefixImageType2", 1);
  entries.SetInt("LMPNumViews", 3);
  vek::Variant value(vek::Variant::kIntMap);
  value.IntKeyed(0).SetBinary(2, Buffer("picture"));
  value.IntKeyed(1).SetBinary(LumoraPhoto::kPhotoDataSubtype, EncipherBlock(entries));
  LumoraPhoto photo;
  ASSERT_TRUE(photo.FromVariant(value));
  EXPECT_EQ(photo.GetNumViews(), 3u);
  EXPECT_EQ(Text(photo.GetImage().GetBytes()), "picture");
  EXPECT_EQ(photo.GetImage().GetFormat(), 2);
  RawImageData view;
  ASSERT_TRUE(photo.GetView(1, view));
  EXPECT_EQ(Text(view.GetBytes()), "source");
  EXPECT_FALSE(photo.GetView(0, view));
  ASSERT_TRUE(photo.GetView(2, view));
  EXPECT_EQ(Text(view.GetBytes()), "view2");
}

TEST_F(LumoraPhotoFile, FromVariantTakesOnlyItsOwnEntries) {
  EXPECT_FALSE(LumoraPhoto().FromVariant(vek::Variant(vek::Variant::kStringMap)));
  EXPECT_FALSE(LumoraPhoto().FromVariant(vek::Variant(vek::Variant::kIntMap)));
  // Photo data of another subtype, or one that does not decipher, is not photo data.
  MetaData entries;
  entries.SetInt("LMPNumViews", 2);
  vek::Variant wrongSubtype(vek::Variant::kIntMap);
  wrongSubtype.IntKeyed(1).SetBinary(99, EncipherBlock(entries));
  EXPECT_FALSE(LumoraPhoto().FromVariant(wrongSubtype));
  vek::Variant garbage(vek::Variant::kIntMap);
  garbage.IntKeyed(1).SetBinary(100, Buffer("0123456789abcdef"));
  EXPECT_FALSE(LumoraPhoto().FromVariant(garbage));
  vek::Variant good(vek::Variant::kIntMap);
  good.IntKeyed(1).SetBinary(100, EncipherBlock(entries));
  LumoraPhoto photo;
  EXPECT_TRUE(photo.FromVariant(good));
  EXPECT_EQ(photo.GetNumViews(), 2u);
}

// ---- the typed image operations behind the cutting -------------------------------------------------

TEST(TypedImageRegions, CopyAndNearestNeighbourScale) {
  RGBImage source(3, 2);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) source.At(x, y) = RGBUB24{uint8_t(10 * x), uint8_t(y), 0};
  RGBImage cut(2, 1);
  source.CopyRegionTo(cut, 1, 1);
  EXPECT_EQ(cut.At(0, 0).r, 10);
  EXPECT_EQ(cut.At(1, 0).r, 20);
  EXPECT_EQ(cut.At(0, 0).g, 1);

  // 3 columns over 7: source column = x * 3 / 7 = 0 0 0 1 1 2 2; rows 2 over 4: 0 0 1 1.
  RGBImage wide(9, 5);
  source.ScaleInto(wide, 1, 1, 7, -1);
  const int columns[] = {0, 0, 0, 1, 1, 2, 2};
  for (uint32_t x = 0; x < 7; ++x) EXPECT_EQ(wide.At(1 + x, 1).r, 10 * columns[x]) << x;
  for (uint32_t y = 0; y < 4; ++y) EXPECT_EQ(wide.At(1, 1 + y).g, y / 2) << y;
  EXPECT_EQ(wide.At(0, 0).r + wide.At(8, 4).r, 0);  // outside the rectangle nothing changes

  const auto message = [](auto inCall) {
    try {
      inCall();
    } catch (const std::out_of_range& error) {
      return std::string(error.what());
    }
    return std::string("no exception");
  };
  RGBImage none(1, 1);
  const RGBImage taken(std::move(none));  // leaves none without pixels
  RGBImage big(4, 3);
  EXPECT_EQ(message([&] { source.CopyRegionTo(none, 0, 0); }), "Image: No image");
  EXPECT_EQ(message([&] { source.CopyRegionTo(big, 0, 0); }), "Image: Row index out of range");
  EXPECT_EQ(message([&] { source.CopyRegionTo(cut, 2, 0); }), "Image: Column index out of range");
  EXPECT_EQ(message([&] { source.ScaleInto(wide, 0, 3, 2, 3); }), "Image: Row index out of range");
  EXPECT_EQ(message([&] { source.ScaleInto(wide, 8, 0, 2, 1); }), "Image: Column index out of range");
  EXPECT_EQ(message([&] { none.ScaleInto(wide, 0, 0, -1, -1); }), "Image: No image");
}
