#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "unit_webcam_service/io/FormatSupport.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/MediaSidecar.h"
#include "vek/PixelFormat.h"
#include "vek/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace lumora {
namespace {

using vek::gfx::StereoLayout;

class MediaSidecarTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    vek::ResetOEMFullFormatSupportForTesting();
    MediaSidecar::SetClockForTesting([this] { return mNow; });
  }
  void TearDown() override {
    MediaSidecar::SetClockForTesting(nullptr);
    vek::ResetOEMFullFormatSupportForTesting();
  }
  vek::Path Media(const char* inName = "clip.mp4") { return vek::Path(vek::MBString(mFolder.Path() + "/" + inName)); }
  std::string SidecarFile(const char* inName = "clip.mp4") {
    return mFolder.Path() + "/.Lumora/" + inName + ".LumoraInfo";
  }
  std::string BackupFile(const std::string& inStamp) {
    return mFolder.Path() + "/.Lumora/Backups/clip.mp4/" + inStamp + ".LumoraInfo";
  }

  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mFolder;
  std::time_t mNow = 1700000000;  // 2023-11-14 22:13:20 UTC
};

TEST_F(MediaSidecarTest, PathsBesideTheMedia) {
  MediaSidecar sidecar;
  EXPECT_TRUE(sidecar.GetPath().IsEmpty());
  EXPECT_EQ(sidecar.GetState(), MediaSidecar::kStateNone);
  EXPECT_DOUBLE_EQ(sidecar.GetPresetSceneDepth(3), 0.4);
  EXPECT_DOUBLE_EQ(sidecar.GetPresetInFront(3), 0.9);
  EXPECT_DOUBLE_EQ(sidecar.GetPresetSceneDepth(5), 0.0);
  EXPECT_FALSE(sidecar.SetPresetInFront(1.0, 5));
  EXPECT_FALSE(sidecar.GetLayout().IsValid());

  sidecar.Reset(Media(), false);
  EXPECT_EQ(sidecar.GetPath().GetText(), vek::Path(vek::MBString(SidecarFile())).GetText());
  EXPECT_EQ(MediaSidecar::SidecarPathFor(sidecar.GetPath(), true).GetText(), sidecar.GetPath().GetText());
  EXPECT_EQ(sidecar.GetThumbsBase(), vek::Path(vek::MBString(mFolder.Path() + "/.Lumora/Thumbs/clip.mp4/thumb")).GetText().GetUTF8());

  EXPECT_FALSE(sidecar.Load(vek::Path(vek::MBString("http://example.test/v/clip.mp4")), false));
  EXPECT_TRUE(sidecar.GetPath().IsEmpty());
  EXPECT_FALSE(sidecar.Load(Media("missing.mp4"), false));
  EXPECT_EQ(sidecar.GetState(), MediaSidecar::kStateNoDocument);
}

TEST_F(MediaSidecarTest, SavesTheDocumentKeysAndReadsThemBack) {
  MediaSidecar sidecar;
  sidecar.Reset(Media(), false);
  sidecar.SetDepthMode();
  ASSERT_TRUE(sidecar.AddKeyFrame(10));
  ASSERT_TRUE(sidecar.SetFrameDepth(10, 0.3, 0.6));
  ASSERT_TRUE(sidecar.AddKeyFrame(20));
  ASSERT_TRUE(sidecar.SetFramePreset(20, 3));
  ASSERT_TRUE(sidecar.AddMarker(15));
  StereoLayout lr = StereoLayout::Invalid();
  ASSERT_TRUE(StereoLayout::Parse(lr, "lr", false));
  sidecar.SetLayout(lr);
  ASSERT_TRUE(sidecar.Save(vek::Path(), false));
  {
    std::ifstream saved(SidecarFile(), std::ios::binary);
    vek::testing::AddFuzzSeed("sidecar", "saved.LumoraInfo",
                              vek::testing::Bytes(std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()));
  }

  vek::Variant document;
  ASSERT_TRUE(document.LoadFile(vek::Path(vek::MBString(SidecarFile())), nullptr));
  EXPECT_EQ(document["State"].AsInt(), 1);
  EXPECT_TRUE(document["FrameBased"].AsBool());
  EXPECT_EQ(document["Presets"].GetCount(), 5);
  EXPECT_DOUBLE_EQ(document["Presets"][1]["SceneDepth"].AsDouble(), 0.25);
  EXPECT_EQ(document["DepthParams"].IntKeyed(20).AsInt(), 3);
  EXPECT_DOUBLE_EQ(document["DepthParams"].IntKeyed(10)["InFront"].AsDouble(), 0.6);
  EXPECT_EQ(document["Markers"][0].AsInt(), 15);
  EXPECT_EQ(document["CompositeLayout"].AsString(), "lr");
  EXPECT_EQ(document["NextCompositeLayout"].AsString(), "");
  EXPECT_EQ(document["InterpVersion"].AsInt(), 0);

  MediaSidecar loaded;
  ASSERT_TRUE(loaded.Load(Media(), false));
  EXPECT_EQ(loaded.GetState(), 1);
  EXPECT_EQ(loaded.GetLayout().mColumns, 2);
  double depth = 0, inFront = 0;
  ASSERT_TRUE(loaded.GetFrameEntry(12, depth, inFront));
  EXPECT_DOUBLE_EQ(depth, 0.3);
  ASSERT_TRUE(loaded.GetFrameEntry(20, depth, inFront));
  EXPECT_DOUBLE_EQ(inFront, 0.9);  // preset 3
  EXPECT_EQ(loaded.NextMarker(0), 15);

  // Not frame-based: one preset and none of the per-frame keys.
  MediaSidecar plain;
  plain.Reset(Media("other.mp4"), false);
  ASSERT_TRUE(plain.Save(vek::Path(), false));
  ASSERT_TRUE(document.LoadFile(vek::Path(vek::MBString(SidecarFile("other.mp4"))), nullptr));
  EXPECT_EQ(document["Presets"].GetCount(), 1);
  EXPECT_EQ(document.Find("DepthParams"), nullptr);
  EXPECT_EQ(document.Find("Markers"), nullptr);
}

TEST_F(MediaSidecarTest, MissingStateAndIntPresetEntries) {
  std::filesystem::create_directories(mFolder.Path() + "/.Lumora");
  std::ofstream(SidecarFile()) << "{\"FrameBased\" = t, \"DepthParams\" = (3 = 3, 5 = 9)}";
  MediaSidecar sidecar;
  ASSERT_TRUE(sidecar.Load(Media(), false));
  EXPECT_EQ(sidecar.GetState(), MediaSidecar::kStateNoDocument);
  EXPECT_EQ(sidecar.GetFramePreset(4), 3);
  EXPECT_EQ(sidecar.GetFramePreset(5), -1);  // no preset 9: the entry's own values
  sidecar.SetDepthMode();
  double depth = 0, inFront = 0;
  ASSERT_TRUE(sidecar.GetFrameEntry(3, depth, inFront));
  EXPECT_DOUBLE_EQ(depth, 0.4);
  EXPECT_DOUBLE_EQ(inFront, 0.9);
}

TEST_F(MediaSidecarTest, ARefusedPairShowsOneViewAndIsSavedAsItWas) {
  ASSERT_TRUE(vek::RegistryWriteValue(0, vek::MBString("Software\\Vek"), vek::MBString("OEMFullFormatSupport"),
                                      vek::Variant(0)));
  vek::ResetOEMFullFormatSupportForTesting();
  std::filesystem::create_directories(mFolder.Path() + "/.Lumora");
  std::ofstream(SidecarFile()) << "{\"State\" = 0, \"CompositeLayout\" = \"lr\"}";
  MediaSidecar sidecar;
  ASSERT_TRUE(sidecar.Load(Media(), false));
  EXPECT_EQ(sidecar.GetLayout().mColumns, 1);
  EXPECT_TRUE(sidecar.GetLayout().mSingleViewFallback);
  ASSERT_TRUE(sidecar.Save(vek::Path(), false));
  vek::Variant document;
  ASSERT_TRUE(document.LoadFile(vek::Path(vek::MBString(SidecarFile())), nullptr));
  EXPECT_EQ(document["CompositeLayout"].AsString(), "lr");
}

TEST_F(MediaSidecarTest, KeyFramesFillTheTableUpToTheNextOne) {
  MediaSidecar sidecar;
  sidecar.Reset(Media(), false);
  sidecar.SetDepthMode();
  // Depth edits go to the key frame that holds the frame; without key frames that is frame 0.
  ASSERT_TRUE(sidecar.SetFrameDepth(10, 0.1, 0.1));
  EXPECT_EQ(sidecar.KeyFrameFor(10), 0);
  ASSERT_TRUE(sidecar.AddKeyFrame(10));
  ASSERT_TRUE(sidecar.SetFrameDepth(10, 0.3, 0.6));
  ASSERT_TRUE(sidecar.AddKeyFrame(20));
  EXPECT_FALSE(sidecar.AddKeyFrame(20));
  ASSERT_TRUE(sidecar.SetFrameDepth(20, 0.7, 0.2));
  double depth = 0, inFront = 0;
  for (int frame : {10, 15, 19}) {
    ASSERT_TRUE(sidecar.GetFrameEntry(frame, depth, inFront));
    EXPECT_DOUBLE_EQ(depth, 0.3) << frame;
  }
  ASSERT_TRUE(sidecar.GetFrameEntry(5, depth, inFront));
  EXPECT_DOUBLE_EQ(depth, 0.1);  // key frame 0
  for (int frame : {21, 100}) {
    ASSERT_TRUE(sidecar.GetFrameEntry(frame, depth, inFront));
    EXPECT_DOUBLE_EQ(depth, 0.5) << frame;
  }
  EXPECT_EQ(sidecar.KeyFrameFor(15), 10);
  EXPECT_EQ(sidecar.KeyFrameFor(-3), 0);
  EXPECT_EQ(sidecar.NextKeyFrame(10), 20);
  EXPECT_EQ(sidecar.NextKeyFrame(25), 20);
  EXPECT_EQ(sidecar.GetFrameBeforeKeyFrame(15), 9);
  EXPECT_EQ(sidecar.GetFramePreset(15), -1);
  EXPECT_EQ(sidecar.GetFramePreset(25), -1);
  double parallax = 0;
  EXPECT_FALSE(sidecar.GetFrameParallax(15, parallax));  // depth mode
  EXPECT_FALSE(sidecar.SetFrameParallax(15, 0.1));
  EXPECT_FALSE(sidecar.RemoveKeyFrames(0, 4));
  const int before = sidecar.GetDataChangeId();
  EXPECT_TRUE(sidecar.ApplyPresetToKeyFrames(1, 2, 1));
  EXPECT_NE(sidecar.GetDataChangeId(), before);
  EXPECT_EQ(sidecar.GetFramePreset(15), 1);
  EXPECT_TRUE(sidecar.RemoveKeyFrames(0, 2));  // removes the one at ordinal 1: frame 10
  EXPECT_EQ(sidecar.KeyFrameFor(15), 0);
}

TEST_F(MediaSidecarTest, BackupsAreNamedByTheClockAndUndoRedoWalkThem) {
  MediaSidecar sidecar;
  sidecar.Reset(Media(), false);
  sidecar.SetDepthMode();  // not frame-based yet: no backup
  EXPECT_TRUE(sidecar.GetBackups().empty());
  ASSERT_TRUE(sidecar.SetFrameDepth(0, 0.1, 0.1));  // the first edit: one backup after it
  ASSERT_EQ(sidecar.GetBackups(), (std::vector<std::string>{"20231114221319"}));
  EXPECT_TRUE(std::filesystem::exists(BackupFile("20231114221319")));

  // Edits within a second of the latest backup replace it, except the first of the history.
  ASSERT_TRUE(sidecar.SetFrameDepth(0, 0.2, 0.2));
  ASSERT_EQ(sidecar.GetBackups(), (std::vector<std::string>{"20231114221319", "20231114221320"}));
  mNow += 1;
  ASSERT_TRUE(sidecar.SetFrameDepth(0, 0.3, 0.3));
  ASSERT_EQ(sidecar.GetBackups().size(), 2u);
  EXPECT_EQ(sidecar.GetBackups()[1], "20231114221320");
  mNow += 5;
  ASSERT_TRUE(sidecar.SetFrameDepth(0, 0.4, 0.4));
  ASSERT_EQ(sidecar.GetBackups().size(), 3u);

  double depth = 0, inFront = 0;
  ASSERT_TRUE(sidecar.Undo());
  sidecar.GetFrameEntry(0, depth, inFront);
  EXPECT_DOUBLE_EQ(depth, 0.3);
  ASSERT_TRUE(sidecar.Redo());
  sidecar.GetFrameEntry(0, depth, inFront);
  EXPECT_DOUBLE_EQ(depth, 0.4);
  EXPECT_FALSE(sidecar.Redo());
  ASSERT_TRUE(sidecar.Undo());
  mNow += 5;
  ASSERT_TRUE(sidecar.SetFrameDepth(0, 0.9, 0.9));  // drops what redo would have restored
  EXPECT_EQ(sidecar.GetBackups(),
            (std::vector<std::string>{"20231114221319", "20231114221320", "20231114221331"}));
  EXPECT_FALSE(sidecar.Redo());
  ASSERT_TRUE(sidecar.Undo());
  ASSERT_TRUE(sidecar.Undo());
  sidecar.GetFrameEntry(0, depth, inFront);
  // The first edit made the sidecar frame-based, so only the state after it was kept.
  EXPECT_DOUBLE_EQ(depth, 0.1);
  EXPECT_FALSE(sidecar.Undo());
}

TEST_F(MediaSidecarTest, NeverWritesThroughALinkedFolder) {
  vek::testing::ScopedTempFolder elsewhere;
  ASSERT_EQ(symlink(elsewhere.Path().c_str(), (mFolder.Path() + "/.Lumora").c_str()), 0);
  MediaSidecar sidecar;
  sidecar.Reset(Media(), false);
  EXPECT_FALSE(sidecar.Save(vek::Path(), false));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
}

TEST_F(MediaSidecarTest, ThumbnailsAreFittedAndCentredOnBlack) {
  vek::gfx::Image wide(144, 24, vek::gfx::PixelFormat_BGR);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 144; ++x) {
      uint8_t* pixel = wide.GetWritableRow(y) + x * 3;
      pixel[0] = 10;   // blue
      pixel[1] = 20;   // green
      pixel[2] = x < 72 ? 100 : 200;  // red
    }
  const vek::gfx::Image thumbnail = MediaSidecar::MakeThumbnail(wide);
  ASSERT_EQ(thumbnail.GetWidth(), 72u);
  ASSERT_EQ(thumbnail.GetHeight(), 48u);
  EXPECT_EQ(thumbnail.GetFormat(), vek::gfx::PixelFormat_RGB);
  // 144 x 24 fits as 72 x 12, from row 18 to 29.
  EXPECT_EQ(thumbnail.GetRow(17)[0], 0);
  EXPECT_EQ(thumbnail.GetRow(18)[0], 100);
  EXPECT_EQ(thumbnail.GetRow(18)[2], 10);
  EXPECT_EQ(thumbnail.GetRow(29)[71 * 3], 200);
  EXPECT_EQ(thumbnail.GetRow(30)[71 * 3], 0);

  // Saved once per new key frame, as "thumb_%06d.jpg" beside the sidecar.
  MediaSidecar sidecar;
  sidecar.Reset(Media(), false);
  ASSERT_TRUE(sidecar.SaveThumbnail(12, wide));
  EXPECT_FALSE(sidecar.SaveThumbnail(12, wide));
  const std::string file = mFolder.Path() + "/.Lumora/Thumbs/clip.mp4/thumb_000012.jpg";
  vek::gfx::Image loaded;
  ASSERT_TRUE(vek::gfx::LoadImage(loaded, vek::Path(vek::MBString(file))));
  EXPECT_EQ(loaded.GetWidth(), 72u);
  EXPECT_EQ(loaded.GetHeight(), 48u);
  EXPECT_TRUE(sidecar.IsFrameBased());

  vek::gfx::Image tall(10, 40, vek::gfx::PixelFormat_UInt8);
  const vek::gfx::Image narrow = MediaSidecar::MakeThumbnail(tall);
  ASSERT_EQ(narrow.GetWidth(), 72u);
  // 10 x 48 / 40 = 12 wide, from column 30.
  EXPECT_EQ(narrow.GetRow(0)[29 * 3], 0);
}

}  // namespace
}  // namespace lumora
