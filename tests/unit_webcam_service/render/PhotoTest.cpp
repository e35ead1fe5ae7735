#include "unit_webcam_service/render/Photo.h"
#include "unit_webcam_service/render/PhotoRef.h"

#include "unit_webcam_service/io/ImageFiles.h"

#include "PhotoTestSupport.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/unit_webcam_service/io/CodecFixtures.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/TestData.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using lumora::LumoraPhoto;
using vek::ByteBuffer;
using vek::MBString;
using vek::MetaData;
using vek::gfx::Image;
using vek::gfx::kViewDepth;
using vek::gfx::kViewImage2D;
using vek::image::RawImageData;
using vek::image::RGBImage;
using vek::image::RGBUB24;
using vek::testing::Bytes;
using namespace phototest;

namespace {

// A JPEG as a camera or an editor might write it: optional marker segments before the scan, a
// progressive scan script, grey or 4:4:4 instead of 4:2:0, and bytes after the end marker.
struct PlainJPEG {
  const char* name;
  int width, height;
  bool grey, progressive, fullChroma, markers, trailer;
};

Bytes WritePlainJPEG(const PlainJPEG& inCase) {
  const int components = inCase.grey ? 1 : 3;
  Bytes pixels(size_t(inCase.width) * inCase.height * components);
  for (int y = 0; y < inCase.height; ++y) {
    for (size_t i = 0; i < size_t(inCase.width) * components; ++i)
      pixels[size_t(y) * inCase.width * components + i] = uint8_t((i * 7 + y * 13 + (i * y) % 29) & 0xFF);
  }
  vek::testing::JPEGFixtureOptions options;
  options.mQuality = 85;
  options.mFullChroma = inCase.fullChroma;
  options.mProgressive = inCase.progressive;
  if (inCase.markers) {
    const char exif[] = "Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0";
    const char comment[] = "taken on a test bench";
    options.mMarkers.push_back({JPEG_APP0 + 1, Bytes(exif, exif + sizeof(exif) - 1)});
    options.mMarkers.push_back({JPEG_COM, Bytes(comment, comment + sizeof(comment) - 1)});
  }
  Bytes bytes = vek::testing::WriteJPEGFixture(inCase.width, inCase.height, inCase.grey ? JCS_GRAYSCALE : JCS_RGB,
                                               components, pixels, options);
  if (inCase.trailer) bytes.insert(bytes.end(), {0x00, 0x11, 0x22, 0xFF, 0xD9});
  return bytes;
}

// The file decoded by libjpeg with its defaults: grey stays grey, colour becomes 3-byte RGB.
Bytes DecodeWithLibjpeg(const Bytes& inFile, uint32_t& outWidth, uint32_t& outHeight) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, inFile.data(), static_cast<unsigned long>(inFile.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&cinfo);
  outWidth = cinfo.output_width;
  outHeight = cinfo.output_height;
  const size_t rowBytes = size_t(cinfo.output_width) * size_t(cinfo.output_components);
  Bytes pixels(rowBytes * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {pixels.data() + rowBytes * cinfo.output_scanline};
    jpeg_read_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

Bytes PixelsOf(const Image& inImage) {
  Bytes pixels;
  const size_t rowBytes = size_t(inImage.GetWidth()) * (inImage.GetFormat() == vek::gfx::PixelFormat_UInt8 ? 1 : 3);
  for (uint32_t y = 0; y < inImage.GetHeight(); ++y)
    pixels.insert(pixels.end(), inImage.GetRow(int(y)), inImage.GetRow(int(y)) + rowBytes);
  return pixels;
}

std::vector<int32_t> Ids(const Photo& inPhoto) {
  std::vector<int32_t> ids;
  for (const PhotoView& view : inPhoto.mViews) ids.push_back(view.viewId);
  return ids;
}

std::vector<int32_t> EncodedIds(const Photo& inPhoto) {
  std::vector<int32_t> ids;
  for (const PhotoEncodedView& view : inPhoto.mEncodedViews) ids.push_back(view.selector.mViewId);
  return ids;
}

// A photo with plain views of the given ids (2 x 1 grey pictures whose value is the id's low byte)
// and an encoded view for each.
Photo WithViews(const std::vector<int32_t>& inIds) {
  Photo photo;
  for (int32_t id : inIds) {
    PhotoView view;
    view.viewId = id;
    view.image = Image(2, 1, vek::gfx::PixelFormat_UInt8);
    std::memset(view.image.GetWritablePixels(), id & 0xFF, 2);
    photo.mViews.push_back(view);
    PhotoEncodedView encoded;
    encoded.selector.mViewId = id;
    photo.mEncodedViews.push_back(encoded);
  }
  return photo;
}

int FirstValue(const Image& inImage) { return inImage.IsValid() ? inImage.GetRow(0)[0] : -1; }

ByteBuffer Text(const std::string& inText) {
  return ByteBuffer(reinterpret_cast<const uint8_t*>(inText.data()), unsigned(inText.size()));
}

// A 2 x 2 IFF file: one colour tile and one depth tile.
Bytes TinyIFF() {
  const auto put32 = [](Bytes& ioBytes, uint32_t inValue) {
    for (int shift : {24, 16, 8, 0}) ioBytes.push_back(uint8_t(inValue >> shift));
  };
  const auto chunk = [&](const char* inTag, const Bytes& inData) {
    Bytes bytes(inTag, inTag + 4);
    put32(bytes, uint32_t(inData.size()));
    bytes.insert(bytes.end(), inData.begin(), inData.end());
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    return bytes;
  };
  const auto group = [&](const char* inForm, const std::vector<Bytes>& inChildren) {
    Bytes data(inForm, inForm + 4);
    for (const Bytes& child : inChildren) data.insert(data.end(), child.begin(), child.end());
    return chunk("FOR4", data);
  };
  Bytes header;
  put32(header, 2);
  put32(header, 2);
  header.insert(header.end(), {0, 1, 0, 1});
  put32(header, 7);                              // colour, alpha and depth
  header.insert(header.end(), {0, 0, 0, 1, 0, 1});  // 8-bit samples, one tile, compression 1
  header.resize(32, 0);
  Bytes colour = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) colour.insert(colour.end(), {uint8_t(50 * i), 100, 150, 255});
  Bytes depth = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) put32(depth, 0x40000000);  // 2.0f
  return group("CIMG", {chunk("TBHD", header), group("TBMP", {chunk("RGBA", colour), chunk("ZBUF", depth)})});
}

class PhotoLoad : public ::testing::Test {
protected:
  std::string File(const std::string& inName) const { return mFolder.File(inName); }
  static vek::Path PathOf(const std::string& inPath) { return vek::Path(MBString(inPath)); }
  void WriteGrey(const std::string& inName, uint32_t inWidth, uint32_t inHeight, uint8_t inValue) {
    Image grey(inWidth, inHeight, vek::gfx::PixelFormat_UInt8);
    std::memset(grey.GetWritablePixels(), inValue, size_t(grey.GetStride()) * inHeight);
    ASSERT_TRUE(vek::gfx::SaveImage(grey, PathOf(File(inName)), nullptr));
  }
  bool Load(Photo& ioPhoto, const std::string& inName, bool inScaledSplit = false, bool inNoPartner = false) {
    return ioPhoto.Load(PathOf(File(inName)), false, true, kViewImage2D, inNoPartner, inScaledSplit);
  }

  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mFolder;
  ScopedTestKey mKey;
};

}  // namespace

TEST_F(PhotoLoad, LeftAndRightCompanions) {
  VEK_REQUIRE_TEST_DATA(left, vek::testing::data::kAloeLeft);
  VEK_REQUIRE_TEST_DATA(right, vek::testing::data::kAloeRight);
  vek::testing::WriteFileBytes(File("photo-l.jpg"), vek::testing::ReadFileBytes(left));
  vek::testing::WriteFileBytes(File("photo-r.jpg"), vek::testing::ReadFileBytes(right));
  Photo photo;
  // The third selector (view 2, no tag) asks for 'photo.jpg', which is absent: two views load.
  ASSERT_TRUE(Load(photo, "photo-l.jpg"));
  EXPECT_EQ(Ids(photo), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(photo.GetKind(), Photo::kKindViews);
  EXPECT_EQ(photo.mViews[0].image.GetWidth(), 1282u);
  EXPECT_EQ(photo.mViews[0].format, 1);
  EXPECT_EQ(EncodedIds(photo), (std::vector<int32_t>{0, 1}));
  // Loaded last is the right view's file.
  EXPECT_EQ(photo.mMetadata["Filename"].AsString(), PathOf(File("photo-r.jpg")).GetText().GetUTF8());
  EXPECT_FALSE(photo.mMetadata.Find("Scene Depth") != nullptr);

  // When 'photo.jpg' exists it is loaded for every further selector: views 2 to 8.
  WriteGrey("photo.jpg", 8, 8, 77);
  Photo nine;
  ASSERT_TRUE(Load(nine, "photo-r.jpg"));
  EXPECT_EQ(nine.mViews.size(), 9u);
  EXPECT_EQ(nine.GetKind(), Photo::kKindViews);
  EXPECT_EQ(nine.mViews[8].image.GetWidth(), 8u);
}

TEST_F(PhotoLoad, ImageAndDepthCompanions) {
  WriteGrey("photo_s.png", 6, 4, 10);
  Photo photo;
  // 's' loads, 'd' is missing: one view is not enough.
  EXPECT_FALSE(Load(photo, "photo_s.png"));
  EXPECT_EQ(Ids(photo), (std::vector<int32_t>{kViewImage2D}));

  WriteGrey("photo_d.png", 6, 4, 200);
  ASSERT_TRUE(Load(photo, "photo_s.png"));
  EXPECT_EQ(Ids(photo), (std::vector<int32_t>{kViewImage2D, kViewDepth}));
  EXPECT_EQ(photo.GetKind(), Photo::kKindImageAndDepth);
  EXPECT_EQ(photo.mMetadata["Scene Depth"].AsDouble(), 0.5);
  EXPECT_EQ(photo.mMetadata["Focal Point"].AsDouble(), double(0.6666f));
  // Named by its depth file, the depth comes first.
  Photo fromDepth;
  ASSERT_TRUE(Load(fromDepth, "photo_d.png"));
  EXPECT_EQ(Ids(fromDepth), (std::vector<int32_t>{kViewDepth, kViewImage2D}));
}

TEST_F(PhotoLoad, PackedPictureNamedWithALayoutIsSplit) {
  WritePicture(File("movie-lrq.jpg"), 1, TwoColourPicture(640, 48, {250, 0, 0}, {0, 0, 250}));
  for (bool scaled : {false, true}) {
    Photo photo;
    ASSERT_TRUE(Load(photo, "movie-lrq.jpg", scaled)) << scaled;
    ASSERT_EQ(Ids(photo), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(photo.mViews[0].image.GetWidth(), scaled ? 640u : 320u);
    EXPECT_EQ(photo.mViews[0].format, 1);
    // The encoded picture now stands for the whole layout.
    ASSERT_EQ(photo.mEncodedViews.size(), 1u);
    EXPECT_TRUE(photo.mEncodedViews[0].selector.mIsLayout);
  }
  // A flat layout is one picture.
  WritePicture(File("flat-2d.jpg"), 1, TwoColourPicture(64, 16, {1, 2, 3}, {4, 5, 6}));
  Photo flat;
  ASSERT_TRUE(Load(flat, "flat-2d.jpg"));
  EXPECT_EQ(Ids(flat), (std::vector<int32_t>{kViewImage2D}));
}

TEST_F(PhotoLoad, MPOViewsWithParallax) {
  VEK_REQUIRE_TEST_DATA(left, vek::testing::data::kAloeLeft);
  VEK_REQUIRE_TEST_DATA(right, vek::testing::data::kAloeRight);
  const vek::testing::MPOFile mpo = vek::testing::MakeMPOFile(vek::testing::ReadFileBytes(left),
                                                              vek::testing::ReadFileBytes(right), true, -150, 100);
  vek::testing::WriteFileBytes(File("aloe.mpo"), mpo.bytes);
  Photo photo;
  ASSERT_TRUE(Load(photo, "aloe.mpo"));
  EXPECT_EQ(Ids(photo), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(photo.GetKind(), Photo::kKindViews);
  EXPECT_EQ(photo.mViews[1].image.GetWidth(), 1282u);
  // -150 / 100 / -100, as the maker note stores it.
  EXPECT_EQ(photo.mMetadata["Parallax"].AsDouble(), double(0.015f));
  EXPECT_EQ(photo.mMetadata.Find("Scene Depth"), nullptr);
  EXPECT_EQ(photo.mEncodedViews.size(), 2u);
}

TEST_F(PhotoLoad, XMPDepthMapIsInverted) {
  VEK_REQUIRE_TEST_DATA(left, vek::testing::data::kAloeLeft);
  VEK_REQUIRE_TEST_DATA(disparity, vek::testing::data::kAloeDisparity);
  const Bytes png = vek::testing::ReadFileBytes(disparity);
  vek::testing::WriteFileBytes(File("aloe.jpg"),
                               vek::testing::WithXMPDepth(vek::testing::ReadFileBytes(left), png, "0123456789ABCDEF0123456789ABCDEF"));
  Photo photo;
  ASSERT_TRUE(photo.Load(PathOf(File("aloe.jpg")), true, true, kViewImage2D, false, false));
  EXPECT_EQ(Ids(photo), (std::vector<int32_t>{kViewImage2D, kViewDepth}));
  EXPECT_EQ(photo.GetKind(), Photo::kKindImageAndDepth);
  EXPECT_TRUE(photo.mEncodedViews.empty());
  Image original;
  ASSERT_TRUE(vek::gfx::LoadImage(original, PathOf(disparity.string())));
  const Image& depth = photo.mViews[1].image;
  ASSERT_EQ(depth.GetFormat(), original.GetFormat());
  ASSERT_EQ(depth.GetWidth(), original.GetWidth());
  const size_t rowBytes = size_t(original.GetWidth()) * size_t(original.GetBytesPerPixel());
  for (uint32_t y = 0; y < original.GetHeight(); y += 37)
    for (size_t i = 0; i < rowBytes; ++i)
      ASSERT_EQ(depth.GetRow(int(y))[i], 255 - original.GetRow(int(y))[i]) << y << "," << i;
  // Taken from one file, no defaults are added.
  EXPECT_EQ(photo.mMetadata.Find("Scene Depth"), nullptr);
}

TEST_F(PhotoLoad, AlphaCompanionsWithTheHyphenWinning) {
  WritePicture(File("pic.png"), 2, TwoColourPicture(4, 2, {10, 20, 30}, {40, 50, 60}));
  const auto alphaOf = [&](const std::string& inName) {
    Photo photo;
    EXPECT_TRUE(Load(photo, inName));
    const Image& image = photo.mViews.at(0).image;
    return image.GetFormat() == vek::gfx::PixelFormat_RGBA ? int(image.GetRow(0)[3]) : -1;
  };
  EXPECT_EQ(alphaOf("pic.png"), -1);
  WriteGrey("pic_a.png", 4, 2, 90);
  EXPECT_EQ(alphaOf("pic.png"), 90);
  WriteGrey("pic-a.png", 4, 2, 160);
  EXPECT_EQ(alphaOf("pic.png"), 160);
}

TEST_F(PhotoLoad, PhotoFileWithDataMetadataAndDepth) {
  MetaData entries;
  entries.SetBinary("LMPSourceImage", Encode(2, TwoColourPicture(8, 4, {1, 2, 3}, {4, 5, 6})).GetBytes());
  entries.SetInt("LMPSourceImageType", 2);
  RGBImage depthPicture(8, 4);
  entries.SetBinary("LMPDepthImage", Encode(2, depthPicture).GetBytes());
  entries.SetInt("LMPDepthImageType", 2);
  entries.SetBinary("LMPDepthData", Text("morph"));
  entries.SetDouble("LMPSceneDepth", 0.3);
  entries.SetString("LMPRelatedURL", "https://example.com/");
  entries.SetString("Title", "Aloe");
  entries.SetInt("Copyright", 5);  // not text: not copied
  const ByteBuffer block = EncipherBlock(entries);
  WritePicture(File("deep.jpg"), 1, TwoColourPicture(8, 4, {9, 9, 9}, {9, 9, 9}), &block);
  Photo photo;
  ASSERT_TRUE(Load(photo, "deep.jpg"));
  EXPECT_EQ(Ids(photo), (std::vector<int32_t>{kViewImage2D, kViewDepth}));
  EXPECT_EQ(photo.mViews[1].image.GetFormat(), vek::gfx::PixelFormat_UInt8);
  EXPECT_EQ(photo.mMetadata["Title"].AsString(), "Aloe");
  EXPECT_EQ(photo.mMetadata.Find("Copyright"), nullptr);
  EXPECT_EQ(photo.mMetadata["Related URL"].AsString(), "https://example.com/");
  EXPECT_EQ(photo.mMetadata["Scene Depth"].AsDouble(), double(0.3f));
  EXPECT_EQ(photo.mMetadata["Focal Point"].AsDouble(), double(0.6666f));  // the default
  ASSERT_EQ(photo.mExtraData["Morph Depth Data"].GetType(), vek::Variant::kBinary);
  EXPECT_EQ(photo.mExtraData["Morph Depth Data"].GetCount(), 5);

  // Without its depth map the photo fails and keeps its 2D view.
  entries.Remove("LMPDepthImage");
  const ByteBuffer flatBlock = EncipherBlock(entries);
  WritePicture(File("flat.jpg"), 1, TwoColourPicture(8, 4, {9, 9, 9}, {9, 9, 9}), &flatBlock);
  Photo flat;
  EXPECT_FALSE(Load(flat, "flat.jpg"));
  EXPECT_EQ(Ids(flat), (std::vector<int32_t>{kViewImage2D}));
}

TEST_F(PhotoLoad, StoredViewsRunTheOtherWay) {
  MetaData entries;
  entries.SetBinary("LMPViewPrefixImage0", Encode(2, TwoColourPicture(2, 2, {0, 0, 0}, {0, 0, 0})).GetBytes());
  entries.SetInt("LMPViewPrefixImageType0", 2);
  entries.SetBinary("LMPViewPrefixImage1", Encode(2, TwoColourPicture(4, 2, {0, 0, 0}, {0, 0, 0})).GetBytes());
  entries.SetInt("LMPViewPrefixImageType1", 2);
  entries.SetInt("LMPNumViews", 2);
  const ByteBuffer block = EncipherBlock(entries);
  WritePicture(File("views.png"), 2, TwoColourPicture(2, 2, {9, 9, 9}, {9, 9, 9}), &block);
  Photo photo;
  ASSERT_TRUE(Load(photo, "views.png"));
  ASSERT_EQ(Ids(photo), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(photo.mViews[0].image.GetWidth(), 4u);
  EXPECT_EQ(photo.mViews[1].image.GetWidth(), 2u);

  // A count far beyond the stored views stops at the first one missing.
  entries.SetInt("LMPNumViews", 0x7FFFFFFF);
  const ByteBuffer huge = EncipherBlock(entries);
  WritePicture(File("huge.png"), 2, TwoColourPicture(2, 2, {9, 9, 9}, {9, 9, 9}), &huge);
  Photo many;
  EXPECT_FALSE(Load(many, "huge.png"));
  EXPECT_TRUE(many.mViews.empty());
}

TEST_F(PhotoLoad, ColourAndDepthIFF) {
  vek::testing::WriteFileBytes(File("scene.iff"), TinyIFF());
  Photo photo;
  ASSERT_TRUE(Load(photo, "scene.iff"));
  EXPECT_EQ(Ids(photo), (std::vector<int32_t>{kViewImage2D, kViewDepth}));
  EXPECT_EQ(photo.mViews[0].image.GetFormat(), vek::gfx::PixelFormat_RGBA);
  EXPECT_EQ(photo.mViews[1].image.GetFormat(), vek::gfx::PixelFormat_Float32);
  EXPECT_EQ(photo.mViews[0].format, 7);
  EXPECT_EQ(photo.GetKind(), Photo::kKindImageAndDepth);
  Photo alone;
  ASSERT_TRUE(Load(alone, "scene.iff", false, true));
  EXPECT_EQ(Ids(alone), (std::vector<int32_t>{kViewImage2D}));
  // Dropping encoded data decodes the file straight away.
  Photo direct;
  ASSERT_TRUE(direct.Load(PathOf(File("scene.iff")), true, true, kViewDepth, false, false));
  EXPECT_EQ(Ids(direct), (std::vector<int32_t>{kViewDepth, kViewImage2D}));
  EXPECT_EQ(direct.mViews[0].format, 3);
  EXPECT_TRUE(direct.mEncodedViews.empty());
}

TEST_F(PhotoLoad, UnreadableFilesFail) {
  vek::testing::WriteFileBytes(File("notes.txt"), vek::testing::TextBytes("hello"));
  vek::testing::WriteFileBytes(File("broken.png"), vek::testing::TextBytes("not a png"));
  for (const char* name : {"notes.txt", "broken.png", "missing.jpg", "missing.lumoraphoto"}) {
    Photo photo;
    EXPECT_FALSE(Load(photo, name)) << name;
    EXPECT_TRUE(photo.mViews.empty()) << name;
  }
}

// A plain JPEG whose encoded picture is dropped is decoded from the file's own bytes instead of a
// copy without its markers: the pixels are libjpeg's for the file, and those of the kept copy.
TEST_F(PhotoLoad, PlainJPEGsDecodeAsTheirFiles) {
  const PlainJPEG cases[] = {
      {"baseline", 64, 48, false, false, false, false, false},
      {"markers", 37, 23, false, false, false, true, true},
      {"progressive", 53, 41, false, true, false, true, false},
      {"full chroma", 33, 17, false, false, true, false, true},
      {"grey progressive", 29, 31, true, true, false, true, false},
  };
  for (const PlainJPEG& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = WritePlainJPEG(c);
    const std::string name = std::string(c.name) + ".jpg";
    vek::testing::WriteFileBytes(File(name), file);
    uint32_t width = 0, height = 0;
    const Bytes expected = DecodeWithLibjpeg(file, width, height);

    Photo dropped;
    ASSERT_TRUE(dropped.Load(PathOf(File(name)), true, true, kViewImage2D, false, false));
    EXPECT_TRUE(dropped.mEncodedViews.empty());
    const Image view = dropped.GetView(kViewImage2D, 0);
    ASSERT_EQ(view.GetWidth(), width);
    ASSERT_EQ(view.GetHeight(), height);
    EXPECT_EQ(view.GetFormat(), c.grey ? vek::gfx::PixelFormat_UInt8 : vek::gfx::PixelFormat_RGB);
    EXPECT_TRUE(PixelsOf(view) == expected);

    Photo kept;
    ASSERT_TRUE(Load(kept, name));
    ASSERT_EQ(kept.mEncodedViews.size(), 1u);
    EXPECT_TRUE(PixelsOf(kept.GetView(kViewImage2D, 0)) == expected);
  }
}

TEST(PhotoModel, Kinds) {
  const struct {
    std::vector<int32_t> ids;
    int kind;
  } cases[] = {
      {{}, 0},
      {{kViewImage2D}, 1},
      {{0}, 1},
      {{5}, 1},
      {{kViewImage2D, kViewDepth}, 2},
      {{kViewDepth, kViewImage2D}, 2},
      {{kViewImage2D, kViewDepth, 0}, 0},
      {{kViewImage2D, 0}, 0},
      {{kViewImage2D, kViewImage2D}, 0},
      {{kViewDepth}, 0},
      {{0, 1}, 3},
      {{2, 0, 1}, 3},
      {{0, 2}, 0},
      {{1, 2}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(WithViews(c.ids).GetKind(), c.kind) << ::testing::PrintToString(c.ids);
}

TEST(PhotoModel, GetViewFallsBackToTheMiddleAndConverts) {
  const Photo photo = WithViews({0, 1, 2});
  EXPECT_EQ(FirstValue(photo.GetView(kViewImage2D, 0)), 1);
  EXPECT_EQ(FirstValue(photo.GetView(2, 0)), 2);
  EXPECT_FALSE(photo.GetView(7, 0).IsValid());
  // Shared pixels when no conversion is asked.
  EXPECT_EQ(photo.GetView(0, 0).GetPixels(), photo.mViews[0].image.GetPixels());
  const Image rgb = photo.GetView(2, vek::gfx::PixelFormat_RGB);
  EXPECT_EQ(rgb.GetFormat(), vek::gfx::PixelFormat_RGB);
  EXPECT_EQ(rgb.GetWidth(), 2u);
}

TEST(PhotoModel, RenameAndRemoveWithRenumbering) {
  Photo photo = WithViews({0, 1, 2, 3});
  EXPECT_FALSE(photo.RenameView(0, 1));
  EXPECT_FALSE(photo.RenameView(9, 8));
  EXPECT_FALSE(photo.RemoveView(9, true));

  ASSERT_TRUE(photo.RemoveView(1, true));
  EXPECT_EQ(Ids(photo), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(FirstValue(photo.GetView(1, 0)), 2);
  EXPECT_EQ(FirstValue(photo.GetView(2, 0)), 3);
  EXPECT_EQ(EncodedIds(photo), (std::vector<int32_t>{0, 1, 2}));

  // Without renumbering the gap stays.
  ASSERT_TRUE(photo.RemoveView(0, false));
  EXPECT_EQ(Ids(photo), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(photo.GetKind(), Photo::kKindNone);

  // An encoded layout that selects a renamed view is dropped.
  Photo packed = WithViews({0, 1});
  packed.mEncodedViews.resize(1);
  packed.mEncodedViews[0].selector.mIsLayout = true;
  packed.mEncodedViews[0].selector.mLayout.mColumns = 2;
  ASSERT_TRUE(packed.RenameView(1, 5));
  EXPECT_TRUE(packed.mEncodedViews.empty());
  EXPECT_EQ(Ids(packed), (std::vector<int32_t>{0, 5}));
}

TEST(PhotoModel, SplitNeedsOneFlatView) {
  Photo two = WithViews({0, 1});
  vek::gfx::StereoLayout layout;
  layout.mColumns = 2;
  EXPECT_FALSE(two.SplitPackedView(layout, false));
  EXPECT_EQ(Ids(two), (std::vector<int32_t>{0, 1}));
  EXPECT_FALSE(WithViews({}).SplitPackedView(layout, false));
}

TEST(PhotoModel, ImageFileExtensions) {
  const struct {
    const char* path;
    bool image;
  } cases[] = {{"/a/b.JPG", true},    {"b.jpeg", true},        {"b.lumoraphoto", true}, {"b.RawVek", true},
               {"b.pnm", true},       {"b.gif", false},        {"b", false},            {"b.jpg.txt", false}};
  for (const auto& c : cases) EXPECT_EQ(IsImageFileExtension(vek::Path(MBString(c.path))), c.image) << c.path;
}

TEST_F(PhotoLoad, SharedPhotosAreCopiedBeforeAChange) {
  PhotoRef first = PhotoRef::Create();
  ASSERT_TRUE(first.SetMeta("Title", vek::Variant("one")));
  first.Get()->mViews = WithViews({0}).mViews;
  first.Get()->mViews[0].singleViewFallback = true;
  EXPECT_TRUE(first.IsSingleViewFallback());

  PhotoRef second = first;
  ASSERT_EQ(second.Get(), first.Get());
  EXPECT_EQ(first.Get()->mRefCount, 2);
  ASSERT_TRUE(second.SetMeta("Title", vek::Variant("two")));
  ASSERT_NE(second.Get(), first.Get());
  EXPECT_EQ(first.Get()->mRefCount, 1);
  EXPECT_EQ(second.Get()->mRefCount, 1);
  EXPECT_EQ(first.GetMeta("Title").AsString(), "one");
  EXPECT_EQ(second.GetMeta("Title").AsString(), "two");
  // The copy's views share the pixels.
  EXPECT_EQ(second.Get()->mViews[0].image.GetPixels(), first.Get()->mViews[0].image.GetPixels());
  EXPECT_FALSE(second.HasMeta("Parallax"));
  EXPECT_EQ(second.GetMeta("Parallax").GetType(), vek::Variant::kInvalid);

  // Loading through a shared handle leaves the other holder's photo alone.
  WriteGrey("other.png", 3, 3, 1);
  PhotoRef third = first;
  ASSERT_TRUE(third.Load(PathOf(File("other.png")), false, false, kViewImage2D, false, false));
  EXPECT_EQ(third.GetViewCount(), 2);  // the copy kept view 0 and added the 2D view
  EXPECT_EQ(first.GetViewCount(), 1);
  EXPECT_EQ(first.GetKind(), Photo::kKindSingle);
  Image view;
  EXPECT_EQ(third.GetView(view, kViewImage2D, 0).GetWidth(), 3u);
  EXPECT_FALSE(third.IsSingleViewFallback());

  PhotoRef fourth = third;
  fourth.Release();
  EXPECT_FALSE(fourth);
  EXPECT_EQ(third.Get()->mRefCount, 1);
  third.Release();
  EXPECT_FALSE(third);
  EXPECT_EQ(PhotoRef().GetViewCount(), 0);
}
