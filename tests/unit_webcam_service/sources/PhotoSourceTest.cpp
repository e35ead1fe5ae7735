// The photo source on photos made from real pictures (a single image, an image with its depth map,
// numbered views) and on model files written here with a key of the test's own: views, layouts,
// failures with their codes, the model's values and matrices, the render task, the parallax
// round trip and the shutdown handshake with the loader thread.
#include "platform/session/UserFiles.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ScopedDebugOutputFile.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedThrowAwayUser.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/StereoPhotoFiles.h"
#include "tests/support/TestData.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/LumoraPhotoCodec.h"
#include "unit_webcam_service/render/MyCPU3D.h"
#include "unit_webcam_service/render/PackedPixel.h"
#include "unit_webcam_service/render/RenderTask.h"
#include "unit_webcam_service/sources/ModelFileKey.h"
#include "unit_webcam_service/sources/PhotoSource.h"
#include "unit_webcam_service/sources/SourceErrorCodes.h"
#include "unit_webcam_service/sources/SourceFactory.h"
#include "unit_webcam_service/sources/SourcePropertyIds.h"
#include "unit_webcam_service/sources/UserFileRights.h"
#include "vek/ByteBuffer.h"
#include "vek/Registry.h"
#include "vek/Status.h"

#include <gtest/gtest.h>
#include "tests/unit_webcam_service/sources/OwnURI.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lumora::testing {
namespace {

using vek::MBString;
using vek::Variant;
using vek::gfx::Image;

constexpr auto kWait = std::chrono::seconds(60);

const PhotoDataKeyBytes kTestKey = {'m', 'o', 'd', 'e', 'l', '-', 't', 'e', 's', 't', '-', 'k', 'e', 'y', '!', '!'};
const PhotoDataKeyBytes kOtherKey = {'n', 'o', 't', '-', 't', 'h', 'e', '-', 'm', 'o', 'd', 'e', 'l', 'k', 'e', 'y'};

vek::Path PathOf(const std::string& inPath) { return vek::Path(MBString(inPath)); }

// Wakes the test on every state change of the source.
struct StateWatch {
  std::mutex mLock;
  std::condition_variable mChanged;
  int mCalls = 0;
  void Hit() {
    std::lock_guard<std::mutex> lock(mLock);
    ++mCalls;
    mChanged.notify_all();
  }
  bool WaitFor(FrameSource& inSource, int inState) {
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, kWait, [&] { return inSource.GetState() == inState; });
  }
};

// A source with its watch; stopped (state 6 waited for) before it goes.
struct Opened {
  std::unique_ptr<StateWatch> watch = std::make_unique<StateWatch>();
  std::unique_ptr<PhotoSource> source;

  explicit Opened(const std::string& inPath, bool inStart = true)
      : Opened(vek::testing::OwnURI(PathOf(inPath)), inStart) {}
  explicit Opened(const SourceURI& inLocator, bool inStart = true) : source(std::make_unique<PhotoSource>(inLocator)) {
    source->SetObserver(vek::NewMemberCallback(watch.get(), &StateWatch::Hit));
    if (inStart) source->Start();
  }
  ~Opened() {
    if (!source) return;
    source->Shutdown();
    EXPECT_TRUE(watch->WaitFor(*source, kSourceStopped));
  }
  // Waits for the loader's verdict: 4 or 3.
  int Loaded() {
    std::unique_lock<std::mutex> lock(watch->mLock);
    watch->mChanged.wait_for(lock, kWait, [&] {
      const int state = source->GetState();
      return state == kSourceRunning || state == kSourceFailed;
    });
    return source->GetState();
  }
  uint32_t Code() {
    vek::Status status;
    source->GetState(&status);
    return status.GetCode();
  }
};

bool SamePixels(const Image& inA, const Image& inB) {
  if (inA.GetFormat() != inB.GetFormat() || inA.GetWidth() != inB.GetWidth() || inA.GetHeight() != inB.GetHeight())
    return false;
  const size_t rowBytes = size_t(inA.GetWidth()) * size_t(inA.GetBytesPerPixel());
  for (uint32_t y = 0; y < inA.GetHeight(); ++y)
    if (std::memcmp(inA.GetPixels() + size_t(y) * inA.GetStride(), inB.GetPixels() + size_t(y) * inB.GetStride(),
                    rowBytes) != 0)
      return false;
  return true;
}

Image LoadPicture(const std::string& inPath) {
  Image image;
  EXPECT_TRUE(vek::gfx::LoadImage(image, PathOf(inPath)));
  return image;
}

// A small RGB PNG as a binary value of the value format (subtype 2, the PNG format code).
Variant PngValue(const vek::testing::Bytes& inBytes) {
  Variant value;
  value.SetBinary(2, vek::ByteBuffer(inBytes.data(), unsigned(inBytes.size())));
  return value;
}

Variant Parse(const std::string& inText) {
  Variant value;
  std::string error;
  EXPECT_TRUE(value.FromText(inText, &error)) << error << " in " << inText;
  return value;
}

// A textured triangle's model: an embedded 4x2 texture and one named by a file beside the model.
Variant ModelValue(const vek::testing::Bytes& inTexturePng) {
  Variant model = Parse(R"((0 = "tri"
    1 = [(0 = "t" 1 = "paint" 2 = [[0, 0, 0], [3, 4, 0], [0, 4, 0]] 5 = [[0, 1, 2]])]
    2 = [(0 = "paint" 1 = "skin" 2 = [10, 20, 30]), (0 = "side" 1 = "side.png")]))");
  Variant textures(Variant::kStringMap);
  Variant skin(Variant::kIntMap);
  skin.IntKeyed(1) = "skin";
  skin.IntKeyed(2) = PngValue(inTexturePng);
  textures["skin"] = skin;
  model.IntKeyed(3) = textures;
  return model;
}

void WriteContainer(const std::string& inPath, const Variant& inDocument, const PhotoDataKeyBytes* inKey) {
  FILE* file = std::fopen(inPath.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(inDocument.SaveContainer(file, "shelfcast", 1, "", inKey ? inKey->data() : nullptr));
  std::fclose(file);
}

// The factory picks sources by the shipped handler record, copied into inFolder.
void UseShippedHandler(const vek::testing::ScopedTempFolder& inFolder) {
  std::ifstream in(LUMORA_SOURCE_HANDLERS_DIR "/photo.lmav");
  std::stringstream text;
  text << in.rdbuf();
  inFolder.Write("photo.lmav", text.str());
  vek::RegistryWriteString(1, MBString("Software\\Vek\\FileTypesDir"), MBString(inFolder.Path()), 1);
  RegisterPhotoSource();
}

class PhotoSourceTest : public ::testing::Test {
protected:
  void SetUp() override { SetModelFileKey(kTestKey); }
  void TearDown() override { ResetModelFileKey(); }

  std::string WritePng(const std::string& inName, uint32_t inWidth, uint32_t inHeight) {
    Image picture(inWidth, inHeight, vek::gfx::PixelFormat_RGB);
    for (uint32_t y = 0; y < inHeight; ++y)
      for (uint32_t x = 0; x < inWidth; ++x) {
        uint8_t* p = picture.GetWritablePixels() + size_t(y) * picture.GetStride() + x * 3;
        p[0] = uint8_t(20 * x), p[1] = uint8_t(40 * y), p[2] = 99;
      }
    const std::string path = mFolder.File(inName);
    EXPECT_TRUE(vek::gfx::SaveImage(picture, PathOf(path), nullptr));
    return path;
  }

  // A model document: the astronaut as its photo (when given), the model, and the keys above 100.
  Variant ModelDocument(const std::string& inPhotoPath, const Variant& inKeys) {
    Variant document = inKeys;
    if (!inPhotoPath.empty()) {
      Variant photo(Variant::kIntMap);
      photo.IntKeyed(0) = PngValue(vek::testing::ReadFileBytes(inPhotoPath));
      document.IntKeyed(0) = photo;
    }
    document.IntKeyed(100) = ModelValue(vek::testing::ReadFileBytes(WritePng("skin.png", 4, 2)));
    WritePng("side.png", 5, 3);
    return document;
  }

  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedTempFolder mFolder;
};

TEST_F(PhotoSourceTest, TheFactoryTakesImageFilesAndModelFilesOnly) {
  const struct {
    const char* name;
    bool made;
  } cases[] = {{"a.png", true},  {"b.JPG", true},  {"c.mpo", true},   {"d.lumorashelfcast", true},
               {"e.LumoraShelfCast", true}, {"f.txt", false}, {"g.avi", false}, {"h", false}};
  for (const auto& c : cases) {
    // The watch outlives the source: the loader may still be calling it once the stop is seen.
    StateWatch watch;
    auto source = CreatePhotoSource(vek::testing::OwnURI(PathOf(mFolder.File(c.name))), 1);
    EXPECT_EQ(source != nullptr, c.made) << c.name;
    if (!source) continue;
    // None of these files exists: the loader fails, then the source stops.
    source->SetObserver(vek::NewMemberCallback(&watch, &StateWatch::Hit));
    EXPECT_TRUE(watch.WaitFor(*source, kSourceFailed)) << c.name;
    source->Shutdown();
    EXPECT_TRUE(watch.WaitFor(*source, kSourceStopped)) << c.name;
  }
}

// The shipped handler records open photos and model files through the factory's "Photo" class.
TEST_F(PhotoSourceTest, TheShippedHandlerRecordPicksItForPhotosAndModels) {
  vek::testing::ScopedTempFolder handlers;
  UseShippedHandler(handlers);
  for (const char* name : {"Picture.PNG", "holiday.tiff", "Shelf.lumorashelfcast"}) {
    StateWatch watch;  // outlives the source, whose loader may still be calling it
    auto source = CreateFrameSource(vek::testing::OwnURI(PathOf(mFolder.File(name))));
    ASSERT_NE(source, nullptr) << name;
    EXPECT_NE(dynamic_cast<PhotoSource*>(source.get()), nullptr) << name;
    source->SetObserver(vek::NewMemberCallback(&watch, &StateWatch::Hit));
    source->Shutdown();
    EXPECT_TRUE(watch.WaitFor(*source, kSourceStopped)) << name;
  }
  RegisterSourceClass("Photo", nullptr);
}

// A photo a user's settings name is read with that user's rights: a picture beside it, a model's
// texture, or the photo's own name swapped for a link to a file only root may read, never show
// that file; what is left out is said.
TEST_F(PhotoSourceTest, FilesOnlyRootMayReadNeverReachAUsersPhoto) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's rights need root";
  vek::testing::ScopedThrowAwayUser member;
  if (!member.IsValid()) GTEST_SKIP() << member.Why();
  platform::session::UserIdentity identity;
  ASSERT_TRUE(platform::session::LookUpUser(member.User(), identity));
  ASSERT_EQ(chmod(mFolder.Path().c_str(), 0755), 0);
  // Root's own picture: the photo's size, another colour.
  const std::string secret = mFolder.File("secret.png");
  Image red(6, 6, vek::gfx::PixelFormat_RGB);
  red.FillRect(1.0f, 0.0f, 0.0f, 1.0f);
  ASSERT_TRUE(vek::gfx::SaveImage(red, PathOf(secret), nullptr));
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string home = mFolder.MakeFolder("home");
  const std::string photo = home + "/photo.png";
  ASSERT_EQ(rename(WritePng("photo.png", 6, 6).c_str(), photo.c_str()), 0);
  const std::string model = home + "/shelf.lumorashelfcast";
  WriteContainer(model, ModelDocument("", Variant(Variant::kIntMap)), &kTestKey);
  for (const char* link : {"photo_a.png", "side.png"})
    ASSERT_EQ(symlink(secret.c_str(), (home + "/" + link).c_str()), 0);
  for (const std::string& path : {home, photo, model}) ASSERT_EQ(lchown(path.c_str(), member.User(), member.Group()), 0);
  const Image own = LoadPicture(photo);

  // Opened as the service opens it: once, as the member.
  const auto open = [&](const std::string& inPath, bool inSwap) {
    int error = 0;
    const int fd = platform::session::OpenFileForUser(&identity, inPath, platform::session::FinalLink::kFollow, error);
    EXPECT_GE(fd, 0) << error;
    SourceURI uri(PathOf(inPath));
    uri.mFile = std::make_shared<const OpenedFile>(fd);
    uri.mFileUser = member.User();
    if (inSwap) {
      // Between the opening and the loader's read, the name comes to point at root's file.
      EXPECT_EQ(unlink(inPath.c_str()), 0);
      EXPECT_EQ(symlink(secret.c_str(), inPath.c_str()), 0);
    }
    return uri;
  };
  {
    vek::testing::ScopedDebugOutputFile debug;
    StateWatch watch;
    PhotoSource source(open(photo, false));
    source.SetObserver(vek::NewMemberCallback(&watch, &StateWatch::Hit));
    source.Start();
    ASSERT_TRUE(watch.WaitFor(source, kSourceRunning));
    std::vector<Image> views;
    EXPECT_EQ(source.ReadViews(views), 0);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(SamePixels(views[0], own)) << "the picture beside it was taken";
    EXPECT_NE(debug.Read().find("picture beside the photo \"" + home + "/photo_a.png\" left out"), std::string::npos)
        << debug.Read();
    source.Shutdown();
    EXPECT_TRUE(watch.WaitFor(source, kSourceStopped));
  }
  {
    vek::testing::ScopedDebugOutputFile debug;
    StateWatch watch;
    PhotoSource source(open(model, false));
    source.SetObserver(vek::NewMemberCallback(&watch, &StateWatch::Hit));
    source.Start();
    ASSERT_TRUE(watch.WaitFor(source, kSourceRunning));
    EXPECT_NE(debug.Read().find("texture \"" + home + "/side.png\" left out"), std::string::npos) << debug.Read();
    source.Shutdown();
    EXPECT_TRUE(watch.WaitFor(source, kSourceStopped));
  }
  {
    StateWatch watch;
    PhotoSource source(open(photo, true));
    source.SetObserver(vek::NewMemberCallback(&watch, &StateWatch::Hit));
    source.Start();
    {
      std::unique_lock<std::mutex> lock(watch.mLock);
      watch.mChanged.wait_for(lock, kWait, [&] {
        return source.GetState() == kSourceRunning || source.GetState() == kSourceFailed;
      });
    }
    std::vector<Image> views;
    if (source.GetState() == kSourceRunning) {
      EXPECT_EQ(source.ReadViews(views), 0);
      for (const Image& view : views) EXPECT_FALSE(SamePixels(view, LoadPicture(secret))) << "root's picture shown";
    }
    source.Shutdown();
    EXPECT_TRUE(watch.WaitFor(source, kSourceStopped));
  }
}

TEST_F(PhotoSourceTest, SingleImageIsOneViewWithItsLayout) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  const std::string path = mFolder.File("astronaut.png");
  vek::testing::WriteFileBytes(path, vek::testing::ReadFileBytes(astronaut));
  StateWatch frames;
  Opened photo(path, false);
  photo.source->SetFrameCallback(vek::NewMemberCallback(&frames, &StateWatch::Hit));
  photo.source->Start();
  ASSERT_EQ(photo.Loaded(), kSourceRunning);
  {
    // The frame is published once.
    std::unique_lock<std::mutex> lock(frames.mLock);
    EXPECT_TRUE(frames.mChanged.wait_for(lock, kWait, [&] { return frames.mCalls > 0; }));
    EXPECT_EQ(frames.mCalls, 1);
  }

  std::vector<Image> views;
  EXPECT_EQ(photo.source->ReadViews(views), 0);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_TRUE(SamePixels(views[0], LoadPicture(astronaut.string())));
  Image frame;
  ASSERT_TRUE(photo.source->GetFrame(frame));
  EXPECT_TRUE(SamePixels(frame, views[0]));
  vek::gfx::ImageDescriptor format;
  ASSERT_TRUE(photo.source->GetFormat(format));
  EXPECT_EQ(format.mWidth, 512u);
  EXPECT_EQ(format.mHeight, 512u);
  vek::gfx::StereoLayout layout = vek::gfx::StereoLayout::Invalid();
  bool known = false, depth = true;
  int count = 0;
  photo.source->GetLayout(layout, known, depth, count);
  EXPECT_TRUE(known);
  EXPECT_FALSE(depth);
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(photo.source->GetLayoutFlag());
  EXPECT_EQ(photo.source->GetLatestFrameNumber(), 0);
  EXPECT_FALSE(photo.source->IsDynamic());
  ASSERT_NE(photo.source->AsAnimatedSource(), nullptr);
  EXPECT_EQ(photo.source->AsModelSource(), nullptr);  // no model
  EXPECT_FALSE(photo.source->GetSceneNode().mFirstFlag);
}

// The name's "-rot90" turns the view the base hands out, never the frame itself.
TEST_F(PhotoSourceTest, RotationTagTurnsTheViewsButNotTheFrame) {
  const std::string path = WritePng("wide-rot90.png", 8, 4);
  Opened photo(path);
  ASSERT_EQ(photo.Loaded(), kSourceRunning);
  std::vector<Image> views;
  ASSERT_EQ(photo.source->GetViews(views), 0);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].GetWidth(), 4u);
  EXPECT_EQ(views[0].GetHeight(), 8u);
  Image frame;
  ASSERT_TRUE(photo.source->GetFrame(frame));
  EXPECT_TRUE(SamePixels(frame, LoadPicture(path)));
}

TEST_F(PhotoSourceTest, ImageWithDepthIsTwoViewsWithTheDepthSecond) {
  VEK_REQUIRE_TEST_DATA(left, vek::testing::data::kAloeLeft);
  VEK_REQUIRE_TEST_DATA(disparity, vek::testing::data::kAloeDisparity);
  const std::string path = mFolder.File("aloe.jpg");
  vek::testing::WriteFileBytes(path, vek::testing::WithXMPDepth(vek::testing::ReadFileBytes(left),
                                                                vek::testing::ReadFileBytes(disparity),
                                                                "0123456789ABCDEF0123456789ABCDEF"));
  Opened photo(path);
  ASSERT_EQ(photo.Loaded(), kSourceRunning);
  std::vector<Image> views;
  EXPECT_EQ(photo.source->ReadViews(views), 0);
  ASSERT_EQ(views.size(), 2u);
  const Image picture = LoadPicture(left.string());
  EXPECT_EQ(views[0].GetWidth(), picture.GetWidth());
  EXPECT_EQ(views[1].GetFormat(), vek::gfx::PixelFormat_UInt8);
  EXPECT_EQ(views[1].GetWidth(), LoadPicture(disparity.string()).GetWidth());
  vek::gfx::StereoLayout layout;
  bool known = true, depth = false;
  int count = 0;
  photo.source->GetLayout(layout, known, depth, count);
  EXPECT_FALSE(known);
  EXPECT_TRUE(depth);
  EXPECT_EQ(count, 2);
}

// An MPO of the aloe pair: numbered views in order, and its stored parallax, which is written back
// into the file only when it changed.
TEST_F(PhotoSourceTest, NumberedViewsAndTheirParallaxRoundTrip) {
  VEK_REQUIRE_TEST_DATA(left, vek::testing::data::kAloeLeft);
  VEK_REQUIRE_TEST_DATA(right, vek::testing::data::kAloeRight);
  const std::string path = mFolder.File("aloe.mpo");
  vek::testing::WriteFileBytes(path, vek::testing::MakeMPOFile(vek::testing::ReadFileBytes(left),
                                                               vek::testing::ReadFileBytes(right), true, -150, 100)
                                         .bytes);
  const vek::testing::Bytes original = vek::testing::ReadFileBytes(path);
  {
    Opened photo(path);
    ASSERT_EQ(photo.Loaded(), kSourceRunning);
    std::vector<Image> views;
    EXPECT_EQ(photo.source->ReadViews(views), 0);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].GetWidth(), LoadPicture(left.string()).GetWidth());
    vek::gfx::StereoLayout layout;
    bool known = true, depth = true;
    int count = 0;
    photo.source->GetLayout(layout, known, depth, count);
    EXPECT_FALSE(depth);
    EXPECT_EQ(count, 2);

    // -150 / 100 / -100 as the maker note stores it, taken as the source's parallax.
    EXPECT_EQ(photo.source->GetProperty(kPropFrameParallax).AsDouble(), double(0.015f));
    EXPECT_TRUE(photo.source->SaveMediaInfo());
    EXPECT_EQ(vek::testing::ReadFileBytes(path), original);
    ASSERT_TRUE(photo.source->SetProperty(kPropFrameParallax, Variant(0.03)));
    EXPECT_TRUE(photo.source->SaveMediaInfo());
    EXPECT_NE(vek::testing::ReadFileBytes(path), original);
  }
  Opened again(path);
  ASSERT_EQ(again.Loaded(), kSourceRunning);
  EXPECT_NEAR(again.source->GetProperty(kPropFrameParallax).AsDouble(), 0.03, 1e-6);

  // Through the factory, which gives the source its media-info record while the loader runs: the
  // stored parallax still becomes the property.
  vek::testing::ScopedTempFolder handlers;
  UseShippedHandler(handlers);
  StateWatch watch;  // outlives the source, whose loader may still be calling it
  auto made = CreateFrameSource(vek::testing::OwnURI(PathOf(path)));
  ASSERT_NE(made, nullptr);
  made->SetObserver(vek::NewMemberCallback(&watch, &StateWatch::Hit));
  ASSERT_TRUE(watch.WaitFor(*made, kSourceRunning));
  EXPECT_EQ(made->GetLatestFrameNumber(), 0);
  EXPECT_NEAR(made->GetProperty(kPropFrameParallax).AsDouble(), 0.03, 1e-6);
  made->Shutdown();
  EXPECT_TRUE(watch.WaitFor(*made, kSourceStopped));
  RegisterSourceClass("Photo", nullptr);
}

// A root process holds no rights for a user nobody named, so it reads nothing on such a user's
// behalf: a photo anyone may read is refused as Windows refuses access.
TEST_F(PhotoSourceTest, ARootProcessReadsNothingForNobodyKnown) {
  if (geteuid() != 0) GTEST_SKIP() << "a process that is not root reads with its own rights";
  EXPECT_FALSE(UserFileRights(-1).IsHeld());
  const std::string path = WritePng("anyone.png", 8, 4);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  Opened photo{SourceURI(PathOf(path))};
  ASSERT_EQ(photo.Loaded(), kSourceFailed);
  EXPECT_EQ(photo.Code(), 0x80070005u);
}

// A photo whose source is shut down while its picture decodes stops between rows. The largest
// legal picture, in each format read row by row, is shut down once its first rows are in: the
// process's peak memory then grows by far less than the picture's decoded rows (8192 x 8192 x 3
// bytes, 192 MiB) would take.
TEST_F(PhotoSourceTest, AShutdownStopsTheDecodeBetweenRows) {
  if (vek::testing::kSanitized) GTEST_SKIP() << "a sanitizer's own memory hides the figures";
  constexpr uint32_t kSide = 8192;
  constexpr long kDecodedKilobytes = long(kSide) * kSide * 3 / 1024;
  const char* const names[] = {"large.png", "large.jpg", "large.tif"};
  {
    // A grey: its bytes repeat, so every format keeps the file small (the file is read whole
    // before its decode starts).
    Image picture(kSide, kSide, vek::gfx::PixelFormat_RGB);
    picture.FillRect(0.4f, 0.4f, 0.4f, 1.0f);
    for (const char* name : names) ASSERT_TRUE(vek::gfx::SaveImage(picture, PathOf(mFolder.File(name)), nullptr)) << name;
  }
  for (const char* name : names) {
    SCOPED_TRACE(name);
    vek::testing::ResetPeakMemory();
    const long before = vek::testing::StatusFigure("VmRSS");
    Opened photo(mFolder.File(name), false);
    photo.source->Start();
    // The decoded rows go into pages nobody touched before: the resident memory counts them.
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (photo.source->GetState() == kSourceStarting && vek::testing::StatusFigure("VmRSS") - before < 4096 &&
           std::chrono::steady_clock::now() < end)
      std::this_thread::yield();
    ASSERT_EQ(photo.source->GetState(), kSourceStarting) << "the decode ended before its first rows were seen";
    photo.source->Shutdown();
    EXPECT_TRUE(photo.watch->WaitFor(*photo.source, kSourceStopped));
    EXPECT_LT(vek::testing::StatusFigure("VmHWM") - before, kDecodedKilobytes / 2);
  }
}

TEST_F(PhotoSourceTest, FailuresCarryTheirCodes) {
  // A file that is no picture.
  const std::string bad = mFolder.Write("broken.png", "not a picture at all");
  Opened broken(bad);
  ASSERT_EQ(broken.Loaded(), kSourceFailed);
  EXPECT_EQ(broken.Code(), ecPSLoadFailed);
  vek::Status status;
  broken.source->GetState(&status);
  EXPECT_EQ(status.GetDetails()["FILE"].AsString(), PathOf(bad).GetParts(vek::kPathFull).GetUTF8());
  std::vector<Image> views;
  EXPECT_EQ(broken.source->ReadViews(views), -1);
  Image frame;
  EXPECT_FALSE(broken.source->GetFrame(frame));
  EXPECT_EQ(broken.source->GetLatestFrameNumber(), -1);

  // A photo container of a later version than this program reads.
  std::string newer(reinterpret_cast<const char*>(vek::image::LumoraPhotoCodec::kMagic), 12);
  newer += '\x02';
  newer += std::string(64, '\x7f');
  Opened future(mFolder.Write("future.lumoraphoto", newer));
  ASSERT_EQ(future.Loaded(), kSourceFailed);
  EXPECT_EQ(future.Code(), ecPSLoadFailedNewerVersion);

  // Model files: another key, and a document with neither a photo nor a model.
  const std::string foreign = mFolder.File("foreign.lumorashelfcast");
  WriteContainer(foreign, ModelDocument("", Variant(Variant::kIntMap)), &kOtherKey);
  const std::string empty = mFolder.File("empty.lumorashelfcast");
  WriteContainer(empty, Parse("(1 = 5 103 = 0.25)"), &kTestKey);
  for (const std::string& path : {foreign, empty}) {
    Opened model(path);
    ASSERT_EQ(model.Loaded(), kSourceFailed) << path;
    EXPECT_EQ(model.Code(), ecPSLoadShelfcastFailed) << path;
  }

  // Photos cut inside their picture data, their headers whole (a TIFF's directory comes after its
  // pixels): damaged, and said to be, whichever reader reads them.
  Image picture(64, 64, vek::gfx::PixelFormat_RGB);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* pixel = picture.GetWritableRow(y) + 3 * x;
      pixel[0] = uint8_t(x * 4);
      pixel[1] = uint8_t(y * 4);
      pixel[2] = uint8_t(x * y);
    }
  for (const std::string extension : {"jpg", "png", "tif"}) {
    const std::string whole = mFolder.File("whole." + extension);
    ASSERT_TRUE(vek::gfx::SaveImage(picture, PathOf(whole), nullptr)) << extension;
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string cutPath = mFolder.Write("cut." + extension, bytes.substr(0, bytes.size() * 6 / 10));
    Opened cut(cutPath);
    ASSERT_EQ(cut.Loaded(), kSourceFailed) << extension;
    EXPECT_EQ(cut.Code(), ecSourcePictureDamaged) << extension;
    vek::Status damaged;
    cut.source->GetState(&damaged);
    EXPECT_EQ(damaged.GetDetails()["FILE"].AsString(), PathOf(cutPath).GetParts(vek::kPathFull).GetUTF8());
  }

  // A photo the photo file object accepts that gives no views, without a model: no usable views.
  Variant noViews(Variant::kIntMap);
  Variant photo(Variant::kIntMap);
  photo.IntKeyed(0) = PngValue(vek::testing::Bytes{1, 2, 3});
  noViews.IntKeyed(0) = photo;
  const std::string viewless = mFolder.File("viewless.lumorashelfcast");
  WriteContainer(viewless, noViews, &kTestKey);
  Opened none(viewless);
  ASSERT_EQ(none.Loaded(), kSourceFailed);
  EXPECT_EQ(none.Code(), ecPSInvalidPhotoType);
}

// Matrices from the model formulas, worked out apart from this code: translation key 102 of
// (50, -100, 25), scale 2, the base matrix below (column by column; all zeros mean the identity).
TEST_F(PhotoSourceTest, ModelFileValuesAndTheTurningMatrix) {
  VEK_REQUIRE_TEST_DATA(astronaut, vek::testing::data::kAstronaut);
  // Models' ids come from a process-wide counter; whatever they are, version-1 textures turn over.
  vek::gfx::SceneModel earlier[2];
  ASSERT_GT(earlier[1].mId, 1);
  const char* kBase = "[0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 1]";
  const char* kZeros = "[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]";
  const struct {
    int code;
    double speed;
    double position;
    const char* base;
    double matrix[16];
  } cases[] = {
      {4, 90, 1, kBase, {0, 2, 0, 0, -1.2246467991473532e-16, 0, -2, 0, -2, 0, 1.2246467991473532e-16, 0, 1, -2, 1, 1}},
      {1, -45, 2, kBase, {0, -3.6739403974420594e-16, -2, 0, -2, 0, 0, 0, 0, 2, -3.6739403974420594e-16, 0, 1.5, -2, 0.5, 1}},
      {0, 30, 1, kZeros, {2, 0, 0, 0, 0, 1.7320508075688774, -0.99999999999999989, 0, 0, 0.99999999999999989,
                          1.7320508075688774, 0, 1, -2, 0.5, 1}},
      {5, 60, 2.5, kBase, {0.99999999999999989, -1.7320508075688774, 0, 0, 1.7320508075688774, 0.99999999999999989, 0,
                           0, 0, 0, 2, 0, 0.56698729810778059, -2.25, 0.5, 1}},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::string keys = "(101 = " + std::string(c.base) + " 102 = [50, -100, 25] 103 = 0.25 104 = 0.75 106 = 2 200 = " +
                             std::to_string(c.code) + " 201 = " + std::to_string(c.speed) + " 300 = T)";
    const std::string path = mFolder.File("model" + std::to_string(index) + ".lumorashelfcast");
    // Plain and enciphered containers alike.
    WriteContainer(path, ModelDocument(astronaut.string(), Parse(keys)), index % 2 ? &kTestKey : nullptr);
    ++index;
    Opened model(path);
    ASSERT_EQ(model.Loaded(), kSourceRunning) << path;
    PhotoSource& source = *model.source;
    ASSERT_NE(source.AsModelSource(), nullptr);
    EXPECT_EQ(source.GetValueA(), 0.25);
    EXPECT_EQ(source.GetValueB(), 0.75);
    EXPECT_EQ(source.GetScale(), 2.0);
    EXPECT_TRUE(source.GetModelFlag());
    // The node holding the model carries the first flag and the file's own as the second.
    EXPECT_TRUE(source.GetSceneNode().mFirstFlag);
    EXPECT_TRUE(source.GetSceneNode().mSecondFlag);
    // The photo of key 0 is the frame.
    std::vector<Image> views;
    ASSERT_EQ(source.ReadViews(views), 0);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_TRUE(SamePixels(views[0], LoadPicture(astronaut.string())));
    // Embedded and file textures, both turned over.
    const vek::gfx::SceneModel& scene = source.GetModel();
    ASSERT_EQ(scene.mTextures.count(MBString("skin")), 1u);
    EXPECT_EQ(scene.mTextures.at(MBString("skin")).image.GetWidth(), 4u);
    EXPECT_EQ(scene.mTextures.at(MBString("skin")).image.GetDescriptor().mBottomUp, 1);
    ASSERT_EQ(scene.mTextures.count(MBString("side.png")), 1u);
    EXPECT_EQ(scene.mTextures.at(MBString("side.png")).image.GetWidth(), 5u);
    EXPECT_EQ(scene.mTextures.at(MBString("side.png")).image.GetDescriptor().mBottomUp, 1);

    // Looping, one turn is the duration.
    source.SetLoop(true);
    EXPECT_NEAR(source.GetDuration().GetSeconds(), 360.0 / std::fabs(c.speed), 1e-9);
    vek::MediaPosition at;
    at.SetSeconds(c.position);
    source.Seek(at);
    lumora::MyCPU3D<lumora::PackedPixel<8>> device;
    RenderTask* task = source.GetRenderTask(&device);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(source.GetRenderTask(&device), task);  // made once per device
    EXPECT_EQ(task->MapDepthStrength(123.0), 0.25);
    EXPECT_EQ(task->MapConvergence(-7.0), 0.75);
    const vek::gfx::Matrix4d matrix = source.GetModelMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(matrix.m[i], c.matrix[i], 1e-12) << "code " << c.code << " index " << i;
  }
}

// Axis codes without an axis and speeds that are no number leave the model unturned.
TEST_F(PhotoSourceTest, ModelValuesOutsideTheirDomainTurnNothing) {
  const struct {
    int code;
    double speed;
  } cases[] = {{7, 90}, {-4, 90}, {-1, 90}, {2, std::numeric_limits<double>::quiet_NaN()},
               {2, std::numeric_limits<double>::infinity()}, {2, 0}};
  int index = 0;
  for (const auto& c : cases) {
    Variant keys(Variant::kIntMap);
    keys.IntKeyed(200) = c.code;
    keys.IntKeyed(201) = c.speed;
    keys.IntKeyed(102) = Parse("[50, 50, 50]");
    const std::string path = mFolder.File("odd" + std::to_string(index++) + ".lumorashelfcast");
    WriteContainer(path, ModelDocument("", keys), &kTestKey);
    Opened model(path);
    // A model without a photo still loads.
    ASSERT_EQ(model.Loaded(), kSourceRunning) << c.code << " " << c.speed;
    // The turn's length comes from the speed alone.
    model.source->SetLoop(true);
    EXPECT_NEAR(model.source->GetDuration().GetSeconds(), c.speed == 90 ? 4.0 : 0.0, 1e-9) << c.code << " " << c.speed;
    lumora::MyCPU3D<lumora::PackedPixel<8>> device;
    ASSERT_NE(model.source->GetRenderTask(&device), nullptr);
    const vek::gfx::Matrix4d matrix = model.source->GetModelMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(matrix.m[i], vek::gfx::Matrix4d::Identity().m[i]) << c.code << " " << c.speed;
  }
}

TEST(PhotoSourceAngles, WholeTurnsAreTakenOff) {
  const struct {
    double in, out;
  } cases[] = {{360, 360}, {720.5, 0.5}, {-30, 330}, {720, 0}, {-360, 360}, {-390, 330}, {45, 45}, {0, 0},
               {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(PhotoSource::WrapAngle(c.in), c.out) << c.in;
}

// A model whose photo has no usable 2D view gets a task of 1000 x 1000 with square pixels.
TEST_F(PhotoSourceTest, ModelWithoutAPictureRendersAtTheDefaultSize) {
  struct Device : lumora::MyCPU3D<lumora::PackedPixel<8>> {
    SceneGraphRenderTask* CreateSceneGraphRenderTask(vek::gfx::SceneGraph* inScene, int inWidth, int inHeight,
                                                     double inAspect) override {
      width = inWidth, height = inHeight, aspect = inAspect;
      return MyCPU3D::CreateSceneGraphRenderTask(inScene, inWidth, inHeight, inAspect);
    }
    int width = 0, height = 0;
    double aspect = 0;
  };
  const std::string path = mFolder.File("bare.lumorashelfcast");
  WriteContainer(path, ModelDocument("", Variant(Variant::kIntMap)), &kTestKey);
  Opened model(path);
  ASSERT_EQ(model.Loaded(), kSourceRunning);
  // No key 300: the node's second flag stays off, the first is on as for every model.
  EXPECT_TRUE(model.source->GetSceneNode().mFirstFlag);
  EXPECT_FALSE(model.source->GetSceneNode().mSecondFlag);
  vek::gfx::ImageDescriptor format;
  EXPECT_FALSE(model.source->GetFormat(format));
  Device device;
  ASSERT_NE(model.source->GetRenderTask(&device), nullptr);
  EXPECT_EQ(device.width, 1000);
  EXPECT_EQ(device.height, 1000);
  EXPECT_EQ(device.aspect, 1.0);
  // Another device gets a task of its own.
  Device second;
  EXPECT_NE(model.source->GetRenderTask(&second), nullptr);
  EXPECT_EQ(second.width, 1000);
}

// While the timeline plays, every look at the latest frame announces it again.
TEST_F(PhotoSourceTest, PlayingReannouncesTheFrame) {
  const std::string path = WritePng("still.png", 8, 4);
  StateWatch frames;
  Opened photo(path, false);
  photo.source->SetFrameCallback(vek::NewMemberCallback(&frames, &StateWatch::Hit));
  photo.source->Start();
  ASSERT_EQ(photo.Loaded(), kSourceRunning);
  photo.source->Play();
  std::unique_lock<std::mutex> lock(frames.mLock);
  const int before = frames.mCalls;
  lock.unlock();
  EXPECT_EQ(photo.source->GetLatestFrameNumber(), 0);
  lock.lock();
  EXPECT_TRUE(frames.mChanged.wait_for(lock, kWait, [&] { return frames.mCalls > before; }));
}

TEST_F(PhotoSourceTest, ShutdownBeforeTheLoaderRunsLoadsNothing) {
  const std::string path = WritePng("never.png", 8, 4);
  Opened photo(path, false);
  photo.source->Shutdown();
  EXPECT_EQ(photo.source->GetState(), kSourceStarting);  // the loader ends it
  photo.source->Start();
  ASSERT_TRUE(photo.watch->WaitFor(*photo.source, kSourceStopped));
  std::vector<Image> views;
  EXPECT_EQ(photo.source->ReadViews(views), -1);
  vek::gfx::ImageDescriptor format;
  EXPECT_FALSE(photo.source->GetFormat(format));
}

// Once loaded, a shutdown ends in state 6: at once, or from the loader as it finishes.
TEST_F(PhotoSourceTest, ShutdownAfterLoadingStops) {
  const std::string path = WritePng("done.png", 8, 4);
  Opened photo(path);
  ASSERT_EQ(photo.Loaded(), kSourceRunning);
  photo.source->Shutdown();
  EXPECT_TRUE(photo.watch->WaitFor(*photo.source, kSourceStopped));
  photo.source->Shutdown();  // again: still 6
  EXPECT_EQ(photo.source->GetState(), kSourceStopped);
}

// The owner may delete the source from its last notification, on the loader's thread.
TEST_F(PhotoSourceTest, DeletedFromTheLoadersLastNotification) {
  const std::string path = WritePng("gone.png", 8, 4);
  struct Owner {
    std::unique_ptr<PhotoSource> source;
    std::mutex lock;
    std::condition_variable gone;
    bool deleted = false;
    void Changed() {
      if (source->GetState() != kSourceStopped) return;
      source.reset();
      std::lock_guard<std::mutex> guard(lock);
      deleted = true;
      gone.notify_all();
    }
  } owner;
  owner.source = std::make_unique<PhotoSource>(vek::testing::OwnURI(PathOf(path)));
  owner.source->SetObserver(vek::NewMemberCallback(&owner, &Owner::Changed));
  PhotoSource* source = owner.source.get();
  source->Start();
  source->Shutdown();
  std::unique_lock<std::mutex> lock(owner.lock);
  EXPECT_TRUE(owner.gone.wait_for(lock, kWait, [&] { return owner.deleted; }));
}

}  // namespace
}  // namespace lumora::testing
