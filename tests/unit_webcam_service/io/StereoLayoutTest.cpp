#include "unit_webcam_service/io/FormatSupport.h"
#include "unit_webcam_service/io/PredefinedStereoLayouts.h"
#include "unit_webcam_service/io/StereoLayout.h"
#include "unit_webcam_service/io/ViewSpec.h"

#include "platform/registry/Registry.h"
#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedMachineRoot.h"
#include "vek/PixelFormat.h"

#include <gtest/gtest.h>

namespace vek::gfx {
namespace {

namespace reg = platform::registry;

void SetRegistryDword(std::u16string_view inKey, std::u16string_view inName, uint32_t inValue) {
  reg::HKEY key = nullptr;
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, inKey, {}, 0, reg::KEY_ALL_ACCESS, &key, nullptr),
            reg::ERROR_SUCCESS);
  ASSERT_EQ(reg::RegSetValueEx(key, inName, reg::REG_DWORD, &inValue, 4), reg::ERROR_SUCCESS);
  reg::RegCloseKey(key);
}

// Every test has its own registry; the OEM switch is read again in each.
class StereoLayoutTest : public ::testing::Test {
protected:
  void SetUp() override { ResetOEMFullFormatSupportForTesting(); }
  void TearDown() override { ResetOEMFullFormatSupportForTesting(); }
  void SetOEMFullFormatSupport(bool inOn) {
    SetRegistryDword(u"Software\\Vek", u"OEMFullFormatSupport", inOn ? 1 : 0);
    ResetOEMFullFormatSupportForTesting();
  }

  vek::testing::ScopedMachineRoot mRoot;
};

StereoLayout Parsed(const std::string& inText, bool inRestrict = false) {
  StereoLayout layout;
  EXPECT_TRUE(StereoLayout::Parse(layout, inText, inRestrict)) << inText;
  return layout;
}

struct TagCase {
  const char* text;
  const char* printed;  // null: the text does not parse
  int columns, rows;
  const char* flags;    // letters of the flags that are set: i image+depth, e row-interleaved,
                        // s swapped, q squeezed, m mirrored, f flat 2D, c checkerboard, a anaglyph
  int projection;
};

std::string FlagsOf(const StereoLayout& inLayout) {
  std::string f;
  if (inLayout.mImagePlusDepth) f += 'i';
  if (inLayout.mRowInterleaved) f += 'e';
  if (inLayout.mSwapped) f += 's';
  if (inLayout.mSqueezed) f += 'q';
  if (inLayout.mMirrored) f += 'm';
  if (inLayout.mFlat2D) f += 'f';
  if (inLayout.mCheckerboard) f += 'c';
  if (inLayout.mAnaglyphMode == kAnaglyphMode) f += 'a';
  return f;
}

TEST_F(StereoLayoutTest, TagsParseAndPrintBack) {
  const TagCase cases[] = {
      {"lrq", "lrq", 2, 1, "q", -1},
      {"LRQ", "lrq", 2, 1, "q", -1},
      {"lr", "lr", 2, 1, "", -1},
      {"z2x1", "lr", 2, 1, "", -1},
      {"rl", "rl", 2, 1, "s", -1},
      {"ab", "ab", 1, 2, "", -1},
      {"ba", "ba", 1, 2, "s", -1},
      {"abq", "abq", 1, 2, "q", -1},
      {"lrm", "lrm", 2, 1, "m", -1},
      {"3di", "3di", 1, 2, "esq", -1},
      {"3dir", "3dir", 1, 2, "eq", -1},
      {"eoq", "3dir", 1, 2, "eq", -1},
      {"eo", "eo", 1, 2, "e", -1},
      {"oe", "oe", 1, 2, "es", -1},
      {"s", nullptr, 0, 0, "", 0},
      {"sd", "sd", 2, 1, "i", -1},
      {"s2d1", "s2d1", 2, 1, "i", -1},
      {"s1d1", "sd", 2, 1, "i", -1},
      {"sdrl", "sdrl", 2, 1, "is", -1},
      {"s2d1ab", "s2d1ab", 1, 2, "i", -1},
      {"9x9", nullptr, 0, 0, "", 0},
      {"8x8", "8x8", 8, 8, "", -1},
      {"2x2", "2x2", 2, 2, "", -1},
      {"3x1r", "3x1r", 3, 1, "s", -1},
      {"2dq", nullptr, 0, 0, "", 0},
      {"2d", "2d", 1, 1, "f", -1},
      {"3d", "1x1", 1, 1, "", -1},
      {"ana", "ana", 1, 1, "a", -1},
      {"Anaglyph", "ana", 1, 1, "a", -1},
      {"cbq", "cb", 1, 1, "c", -1},
      {"cbr", "cbr", 1, 1, "sc", -1},
      {"checkerboard", "cb", 1, 1, "c", -1},
      {"cube3x2xyz", "cube3x2", 1, 1, "", kProjectionCube3x2},
      {"cube", "cube", 1, 1, "", kProjectionCube},
      {"360", "360", 1, 1, "", kProjection360},
      {"360lr", "360lr", 2, 1, "", kProjection360},
      {"cyl", "cyl", 1, 1, "", kProjectionCylinder},
      {"cylab", "cylab", 1, 2, "", kProjectionCylinder},
      {"q", nullptr, 0, 0, "", 0},
      {"", nullptr, 0, 0, "", 0},
      {"lrx", nullptr, 0, 0, "", 0},
      {"99999999999999999999x1", nullptr, 0, 0, "", 0},
  };
  for (const TagCase& c : cases) {
    vek::testing::AddFuzzSeed("layout", "tag-" + std::to_string(&c - cases), vek::testing::TextBytes(c.text));
    StereoLayout layout;
    layout.mColumns = 5;  // a failure leaves the layout as it was
    layout.mGuessed = false;
    const StereoLayout before = layout;
    const bool parsed = StereoLayout::Parse(layout, c.text, false);
    ASSERT_EQ(parsed, c.printed != nullptr) << c.text;
    if (!parsed) {
      EXPECT_EQ(layout, before) << c.text;
      continue;
    }
    EXPECT_EQ(StereoLayout::ToString(layout), c.printed) << c.text;
    EXPECT_EQ(layout.mColumns, c.columns) << c.text;
    EXPECT_EQ(layout.mRows, c.rows) << c.text;
    EXPECT_EQ(FlagsOf(layout), c.flags) << c.text;
    EXPECT_EQ(layout.mProjection, c.projection) << c.text;
    EXPECT_TRUE(layout.mGuessed) << c.text;
    // What is printed parses to the same layout.
    EXPECT_EQ(Parsed(c.printed), layout) << c.text;
  }
  EXPECT_EQ(Parsed("s2d1").mImageShare, 2);
  EXPECT_EQ(Parsed("s2d1").mDepthShare, 1);
  EXPECT_EQ(Parsed("3dir"), Parsed("eoq"));
  EXPECT_EQ(Parsed("lr"), Parsed("z2x1"));
}

TEST_F(StereoLayoutTest, InvalidLayoutsPrintNothing) {
  EXPECT_EQ(StereoLayout::ToString(StereoLayout::Invalid()), "");
  StereoLayout depth = Parsed("sd");
  depth.mDepthShare = 0;
  EXPECT_EQ(StereoLayout::ToString(depth), "");
  StereoLayout pair = Parsed("2x2");
  pair.mColumnPairFlag = true;
  EXPECT_FALSE(pair.IsValid());
  EXPECT_EQ(StereoLayout::ToString(StereoLayout()), "1x1");
}

TEST_F(StereoLayoutTest, RestrictedPairsWithoutFullFormatSupport) {
  // No value: full support, pairs stay pairs.
  EXPECT_EQ(Parsed("lr", true).mColumns, 2);

  SetOEMFullFormatSupport(false);
  const StereoLayout lr = Parsed("lr", true);
  EXPECT_EQ(lr.mColumns, 1);
  EXPECT_EQ(lr.mRows, 1);
  EXPECT_TRUE(lr.mFlat2D);
  EXPECT_TRUE(lr.mSingleViewFallback);
  EXPECT_EQ(StereoLayout::ToString(lr), "2d");
  EXPECT_EQ(StereoLayout::ToString(Parsed("sd", true)), "sd");
  EXPECT_EQ(StereoLayout::ToString(Parsed("ab", true)), "ab");
  EXPECT_EQ(StereoLayout::ToString(Parsed("2x2", true)), "2x2");
  EXPECT_EQ(Parsed("lr", false).mColumns, 2);  // only when asked

  SetOEMFullFormatSupport(true);
  EXPECT_EQ(Parsed("lr", true).mColumns, 2);
}

TEST_F(StereoLayoutTest, FromLocatorTriesOnlyTheLastTagThenTheRegistryDefault) {
  EXPECT_EQ(StereoLayout::FromLocator(u"/media/movie-lrq.mp4", true, false), Parsed("lrq"));
  EXPECT_EQ(StereoLayout::FromLocator(u"/media/Photo_SD.jpg", true, false), Parsed("sd"));
  EXPECT_EQ(StereoLayout::FromLocator(u"http://example.test/v/clip-abq.mp4", true, false), Parsed("abq"));
  // 'q' alone is no layout, and 'lr' before it is never tried.
  EXPECT_EQ(StereoLayout::FromLocator(u"/media/movie-lr-q.mp4", true, false), StereoLayout());
  EXPECT_EQ(StereoLayout::FromLocator(u"/media/movie.mp4", true, false), StereoLayout());

  SetRegistryDword(u"Software\\Vek\\LumoraVidlune", u"SetDefault3DFormatToLRQ", 1);
  const StereoLayout fallback = StereoLayout::FromLocator(u"/media/movie-lr-q.mp4", true, true);
  EXPECT_EQ(fallback, Parsed("lrq"));

  // Without name tags the text is the tag; a failure gives the invalid layout.
  EXPECT_EQ(StereoLayout::FromLocator(u"abq", false, false), Parsed("abq"));
  const StereoLayout invalid = StereoLayout::FromLocator(u"movie-lr.mp4", false, false);
  EXPECT_EQ(invalid, StereoLayout::Invalid());
  EXPECT_TRUE(invalid.mGuessed);
}

TEST_F(StereoLayoutTest, PredefinedLayoutsComeFromTheirBareTags) {
  // Without full format support the restricted tags fall back; the layouts are read on first use, so
  // they see the setting in force then.
  SetOEMFullFormatSupport(false);
  const auto& layouts = lumora::PredefinedStereoLayouts();
  ASSERT_EQ(layouts.size(), 4u);
  EXPECT_EQ(layouts[0], Parsed("3di", true));
  EXPECT_EQ(layouts[1], Parsed("3dir", true));
  EXPECT_EQ(layouts[2], Parsed("lrq"));
  EXPECT_EQ(layouts[3], Parsed("rlq"));
  EXPECT_EQ(StereoLayout::ToString(layouts[2]), "lrq");
  EXPECT_EQ(StereoLayout::ToString(layouts[3]), "rlq");
  for (const StereoLayout& layout : layouts) EXPECT_TRUE(layout.IsValid());
  // Built once.
  SetOEMFullFormatSupport(true);
  EXPECT_EQ(&lumora::PredefinedStereoLayouts(), &layouts);
}

TEST_F(StereoLayoutTest, AspectScale) {
  EXPECT_DOUBLE_EQ(StereoLayout::GetAspectScale(Parsed("lr")), 1.0);
  EXPECT_DOUBLE_EQ(StereoLayout::GetAspectScale(Parsed("lrq")), 2.0);
  EXPECT_DOUBLE_EQ(StereoLayout::GetAspectScale(Parsed("abq")), 0.5);
  EXPECT_DOUBLE_EQ(StereoLayout::GetAspectScale(Parsed("3dir")), 0.5);
  EXPECT_DOUBLE_EQ(StereoLayout::GetAspectScale(Parsed("3x1q")), 3.0);
  EXPECT_DOUBLE_EQ(StereoLayout::GetAspectScale(Parsed("s2d1q")), 1.5);        // (2+1)/2
  EXPECT_DOUBLE_EQ(StereoLayout::GetAspectScale(Parsed("s2d1abq")), 2.0 / 3.0);  // one column: 1/x
  StereoLayout pair = Parsed("lrq");
  pair.mColumnPairFlag = true;
  EXPECT_DOUBLE_EQ(StereoLayout::GetAspectScale(pair), 0.5);
  StereoLayout broken = Parsed("lrq");
  broken.mColumns = 0;
  EXPECT_DOUBLE_EQ(StereoLayout::GetAspectScale(broken), 1.0);
}

std::string RectText(const StereoViewRect& r) {
  return std::to_string(r.viewId) + ":" + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
         std::to_string(r.width) + "x" + std::to_string(r.height) + " step " + std::to_string(r.rowStep) +
         " show " + std::to_string(r.displayWidth) + "x" + std::to_string(r.displayHeight) +
         (r.flipVertical ? " V" : "") + (r.flipHorizontal ? " H" : "");
}

TEST_F(StereoLayoutTest, ViewRectangles) {
  struct RectCase {
    const char* tag;
    uint32_t width, height;
    std::vector<std::string> rects;
  };
  const RectCase cases[] = {
      {"s2d1", 960, 540, {"65536:0,0 640x540 step 1 show 640x540", "65537:640,0 320x540 step 1 show 640x540"}},
      {"s2d1r", 960, 540, {"65537:0,0 320x540 step 1 show 640x540", "65536:320,0 640x540 step 1 show 640x540"}},
      {"s2d1abm", 100, 90, {"65536:0,0 100x60 step 1 show 100x60", "65537:0,60 100x30 step 1 show 100x60 V"}},
      {"lrq", 1920, 1080, {"0:0,0 960x1080 step 1 show 1920x1080", "1:960,0 960x1080 step 1 show 1920x1080"}},
      {"rl", 1920, 1080, {"1:0,0 960x1080 step 1 show 960x1080", "0:960,0 960x1080 step 1 show 960x1080"}},
      {"eo", 640, 480, {"0:0,0 640x240 step 2 show 640x240", "1:0,1 640x240 step 2 show 640x240"}},
      {"3di", 640, 480, {"1:0,0 640x240 step 2 show 640x480", "0:0,1 640x240 step 2 show 640x480"}},
      {"2x2m", 200, 100,
       {"0:0,0 100x50 step 1 show 100x50", "1:100,0 100x50 step 1 show 100x50 H", "2:0,50 100x50 step 1 show 100x50 V",
        "3:100,50 100x50 step 1 show 100x50 V H"}},
      {"3x1", 100, 10,
       {"0:0,0 33x10 step 1 show 33x10", "1:33,0 33x10 step 1 show 33x10", "2:66,0 33x10 step 1 show 33x10"}},
  };
  for (const RectCase& c : cases) {
    std::vector<std::string> got;
    for (const StereoViewRect& r : ComputeViewRects(c.width, c.height, Parsed(c.tag))) got.push_back(RectText(r));
    EXPECT_EQ(got, c.rects) << c.tag;
  }
  EXPECT_TRUE(ComputeViewRects(100, 100, StereoLayout::Invalid()).empty());
}

TEST_F(StereoLayoutTest, AspectCodeFromOneView) {
  bool found = false;
  // 1440x480 holds two 720x480 views (ratio 1.5, code 1).
  EXPECT_EQ(LookupAspectCodeForLayout(1440, 480, Parsed("lr"), &found), 1);
  EXPECT_TRUE(found);
  // Squeezed views are judged by the frame (ratio 3: no shape).
  EXPECT_EQ(LookupAspectCodeForLayout(1440, 480, Parsed("lrq"), &found), 0);
  EXPECT_FALSE(found);
}

// A frame whose pixel at (x, y) is (x, y, 10, 255).
Image MakeFrame(uint32_t inWidth, uint32_t inHeight) {
  Image frame(inWidth, inHeight, PixelFormat_RGBA);
  for (uint32_t y = 0; y < inHeight; ++y) {
    uint8_t* row = frame.GetWritableRow(int(y));
    for (uint32_t x = 0; x < inWidth; ++x) {
      row[4 * x] = uint8_t(x);
      row[4 * x + 1] = uint8_t(y);
      row[4 * x + 2] = 10;
      row[4 * x + 3] = 255;
    }
  }
  return frame;
}

std::pair<int, int> PixelAt(const Image& inImage, int inX, int inY) {
  const uint8_t* p = inImage.GetRow(inY) + 4 * inX;
  return {p[0], p[1]};
}

TEST_F(StereoLayoutTest, SplitIntoViewsCutsEachView) {
  const Image frame = MakeFrame(4, 2);
  std::vector<StereoView> views = SplitIntoViews(frame, Parsed("lr"), false);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].mViewId, 0);
  EXPECT_EQ(views[1].mViewId, 1);
  EXPECT_EQ(views[1].mImage.GetWidth(), 2u);
  EXPECT_EQ(views[1].mImage.GetFormat(), PixelFormat_RGBA);
  EXPECT_EQ(PixelAt(views[0].mImage, 1, 1), std::make_pair(1, 1));
  EXPECT_EQ(PixelAt(views[1].mImage, 0, 0), std::make_pair(2, 0));
  EXPECT_DOUBLE_EQ(views[0].mImage.GetDescriptor().mPixelAspect, 1.0);

  // Swapped and mirrored: the right half comes first, the second view is mirrored left-right.
  views = SplitIntoViews(frame, Parsed("rlm"), false);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].mViewId, 1);
  EXPECT_EQ(PixelAt(views[0].mImage, 0, 0), std::make_pair(0, 0));
  EXPECT_EQ(PixelAt(views[1].mImage, 0, 0), std::make_pair(3, 0));  // mirrored
  EXPECT_EQ(views[1].mViewId, 0);

  // Squeezed: at stored size with a pixel aspect of 2, or stretched to the display size.
  views = SplitIntoViews(frame, Parsed("lrq"), false);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_DOUBLE_EQ(views[0].mImage.GetDescriptor().mPixelAspect, 2.0);
  views = SplitIntoViews(frame, Parsed("lrq"), true);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[1].mImage.GetWidth(), 4u);
  EXPECT_EQ(views[1].mImage.GetHeight(), 2u);
  EXPECT_EQ(PixelAt(views[1].mImage, 0, 1), std::make_pair(2, 1));
  EXPECT_EQ(PixelAt(views[1].mImage, 3, 1), std::make_pair(3, 1));
  EXPECT_DOUBLE_EQ(views[1].mImage.GetDescriptor().mPixelAspect, 1.0);

  // Alternate rows, and above-each-other views flipped upside down.
  const Image tall = MakeFrame(2, 4);
  views = SplitIntoViews(tall, Parsed("eo"), false);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(PixelAt(views[0].mImage, 0, 1), std::make_pair(0, 2));
  EXPECT_EQ(PixelAt(views[1].mImage, 0, 1), std::make_pair(0, 3));
  views = SplitIntoViews(tall, Parsed("abm"), false);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(PixelAt(views[1].mImage, 1, 0), std::make_pair(1, 3));

  EXPECT_TRUE(SplitIntoViews(Image(), Parsed("lr"), false).empty());
}

TEST_F(StereoLayoutTest, DepthViewIsGrey) {
  Image frame(4, 1, PixelFormat_RGBA);
  uint8_t* row = frame.GetWritableRow(0);
  for (int i = 0; i < 16; ++i) row[i] = 200;
  const std::vector<StereoView> views = SplitIntoViews(frame, Parsed("sd"), false);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].mViewId, kViewImage2D);
  EXPECT_EQ(views[0].mImage.GetFormat(), PixelFormat_RGBA);
  EXPECT_EQ(views[1].mViewId, kViewDepth);
  EXPECT_EQ(views[1].mImage.GetFormat(), PixelFormat_UInt8);
  EXPECT_EQ(views[1].mImage.GetRow(0)[0], 200);
}

// ---- View specs and file-name tags -------------------------------------------------------------

TEST_F(StereoLayoutTest, ViewSpecs) {
  struct SpecCase {
    const char* text;
    bool parses;
    bool isLayout;
    int32_t view;
    const char* printed;
  };
  const SpecCase cases[] = {
      {"l", true, false, 0, "l"},           {"R", true, false, 1, "r"},
      {"d", true, false, kViewDepth, "d"},  {"s", true, false, kViewImage2D, "s"},
      {"v3", true, false, 2, "v3"},         {"v12", true, false, 11, "v12"},
      {"v0", false, false, 0, ""},          {"v", false, false, 0, ""},
      {"v3x", false, false, 0, ""},         {"x", false, false, 0, ""},
      {"lr", true, true, 0, "lr"},          {"sd", true, true, 0, "sd"},
  };
  for (const SpecCase& c : cases) {
    ViewSpec spec;
    ASSERT_EQ(ParseViewSpec(spec, c.text), c.parses) << c.text;
    if (!c.parses) continue;
    EXPECT_EQ(spec.mIsLayout, c.isLayout) << c.text;
    if (!c.isLayout) { EXPECT_EQ(spec.mViewId, c.view) << c.text; }
    EXPECT_EQ(ViewSpec::ToString(spec), c.printed) << c.text;
  }
  ViewSpec spec;
  ASSERT_TRUE(ParseViewSpec(spec, "sd"));
  EXPECT_TRUE(ViewSpec::Selects(spec, kViewImage2D));
  EXPECT_TRUE(ViewSpec::Selects(spec, kViewDepth));
  EXPECT_FALSE(ViewSpec::Selects(spec, 0));
  ASSERT_TRUE(ParseViewSpec(spec, "lr"));
  EXPECT_TRUE(ViewSpec::Selects(spec, 1));
  EXPECT_FALSE(ViewSpec::Selects(spec, 2));
  EXPECT_FALSE(ViewSpec::Selects(spec, kViewImage2D));
  ASSERT_TRUE(ParseViewSpec(spec, "r"));
  EXPECT_TRUE(ViewSpec::Selects(spec, 1));
  EXPECT_FALSE(ViewSpec::Selects(spec, 0));
  // "l"/"r" name only the first two views.
  spec.mViewId = 2;
  EXPECT_EQ(ViewSpec::ToString(spec), "");
}

// Path texts with "/" as the separator, whichever the path keeps.
std::string PathText(const Path& inPath) {
  std::string text = inPath.GetText().GetUTF8();
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

TEST_F(StereoLayoutTest, FileNameViewTags) {
  EXPECT_EQ(GetViewTag(Path(u"/p/photo-L.jpg")).GetUTF8(), "l");
  EXPECT_EQ(GetViewTag(Path(u"/p/photo_sd.jpg")).GetUTF8(), "sd");
  EXPECT_EQ(GetViewTag(Path(u"/p/photo.jpg")).GetUTF8(), "");
  EXPECT_EQ(GetViewTag(Path(u"/p/my-photo.jpg")).GetUTF8(), "");

  EXPECT_EQ(PathText(WithViewTag(Path(u"/p/photo.jpg"), u"r")), "/p/photo-r.jpg");
  EXPECT_EQ(PathText(WithViewTag(Path(u"/p/photo-l.jpg"), u"r")), "/p/photo-r.jpg");
  EXPECT_EQ(PathText(WithViewTag(Path(u"/p/photo-l.jpg"), u"")), "/p/photo.jpg");
  EXPECT_EQ(PathText(StripViewTag(Path(u"/p/photo_v2.jpg"), true)), "/p/photo_.jpg");
  EXPECT_EQ(PathText(StripViewTag(Path(u"/p/photo.jpg"), false)), "/p/photo.jpg");
  EXPECT_EQ(PathText(StripViewTag(Path(u"/p/photo.jpg"), true)), "/p/photo-.jpg");

  const auto ids = [](const std::vector<ViewSpec>& inSpecs) {
    std::vector<int32_t> out;
    for (const ViewSpec& s : inSpecs) out.push_back(s.mIsLayout ? -1 : s.mViewId);
    return out;
  };
  EXPECT_EQ(ids(ListViewSpecs(Path(u"/p/x-s.jpg"), 2)), (std::vector<int32_t>{kViewImage2D, kViewDepth}));
  EXPECT_EQ(ids(ListViewSpecs(Path(u"/p/x-d.jpg"), 2)), (std::vector<int32_t>{kViewDepth, kViewImage2D}));
  EXPECT_EQ(ids(ListViewSpecs(Path(u"/p/x-v2.jpg"), 3)), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(ListViewSpecs(Path(u"/p/x-v2.jpg"), 3)[2].mLetter, 'v');
  EXPECT_EQ(ids(ListViewSpecs(Path(u"/p/x-lr.jpg"), 3)), (std::vector<int32_t>{-1}));
  EXPECT_TRUE(ListViewSpecs(Path(u"/p/x.jpg"), 3).empty());
}

}  // namespace
}  // namespace vek::gfx
