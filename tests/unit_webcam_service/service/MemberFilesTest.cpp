// What a member's settings can make a root service read on a shared machine: the processing object
// as the service runs it (the member's settings, sources chosen by the shipped handler records or
// through the fallback chain, the status cards and the log), on throw-away users and real files.
#include "unit_webcam_service/service/VistaroProcessImpl.h"

#include "platform/ks/KsCameraList.h"
#include "platform/session/Sessions.h"
#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ScopedDebugOutputFile.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/ScopedThrowAwayUser.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestMovies.h"
#include "tests/support/WmvMovie.h"
#include "tests/unit_webcam_service/service/ControlThreadRunner.h"
#include "unit_webcam_service/gfx/buffers/SharedBuffers.h"
#include "unit_webcam_service/io/ImageFiles.h"
#include "unit_webcam_service/io/ImageSizeLimit.h"
#include "unit_webcam_service/service/ServiceInstall.h"
#include "unit_webcam_service/service/VistaroControlImpl.h"
#include "unit_webcam_service/sources/MovieSource.h"
#include "vek/ByteBuffer.h"
#include "vek/Registry.h"
#include "vek/Variant.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <tuple>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lumora {
namespace {

namespace sync = platform::sync;
using vek::gfx::Image;
using vek::gfx::ImageDescriptor;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

vek::Path PathOf(const std::string& inPath) { return vek::Path(vek::MBString(inPath)); }

void WriteBytes(const std::string& inPath, const Bytes& inBytes) {
  std::ofstream out(inPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(inBytes.data()), std::streamsize(inBytes.size()));
  ASSERT_TRUE(out.good()) << inPath;
}

Bytes ReadBytes(const std::string& inPath) {
  std::ifstream in(inPath, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A one-colour picture in the format its name says.
void SavePicture(const std::string& inPath, float inRed, float inGreen, float inBlue) {
  Image image(kWidth, kHeight, vek::gfx::PixelFormat_RGB);
  image.FillRect(inRed, inGreen, inBlue, 1.0f);
  ASSERT_TRUE(vek::gfx::SaveImage(image, PathOf(inPath), nullptr)) << inPath;
}

void PutBE(Bytes& ioBytes, size_t inAt, uint32_t inValue, int inSize) {
  for (int i = 0; i < inSize; ++i) ioBytes[inAt + size_t(i)] = uint8_t(inValue >> (8 * (inSize - 1 - i)));
}
void PutLE(Bytes& ioBytes, size_t inAt, uint32_t inValue, int inSize) {
  for (int i = 0; i < inSize; ++i) ioBytes[inAt + size_t(i)] = uint8_t(inValue >> (8 * i));
}
void AppendLE(Bytes& ioBytes, uint32_t inValue, int inSize) {
  ioBytes.resize(ioBytes.size() + size_t(inSize));
  PutLE(ioBytes, ioBytes.size() - size_t(inSize), inValue, inSize);
}

// The picture formats a camera or background may be, each as a small file whose header declares
// the given size: a real picture of that size when it is small, else a real small picture whose
// header was made to claim the size (what a hostile file does).
struct Format {
  const char* mName;
  const char* mExtension;
};
constexpr Format kFormats[] = {{"PNG", "png"}, {"JPEG", "jpg"}, {"stereo JPEG", "jps"}, {"TIFF", "tif"},
                               {"BMP", "bmp"}, {"TGA", "tga"},  {"portable map", "ppm"}};

// An uncompressed 8-bit grey TIFF, written by hand so that its size fields can claim anything.
Bytes MakeTIFF(uint32_t inWidth, uint32_t inHeight, bool inWhole) {
  Bytes bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const uint32_t entries = 9;
  const uint32_t dataAt = 8 + 2 + entries * 12 + 4;
  const uint32_t dataBytes = inWhole ? inWidth * inHeight : 64;
  AppendLE(bytes, entries, 2);
  const auto entry = [&](uint32_t inTag, uint32_t inType, uint32_t inValue) {
    AppendLE(bytes, inTag, 2);
    AppendLE(bytes, inType, 2);
    AppendLE(bytes, 1, 4);
    AppendLE(bytes, inValue, 4);
  };
  entry(256, 4, inWidth);      // ImageWidth
  entry(257, 4, inHeight);     // ImageLength
  entry(258, 3, 8);            // BitsPerSample
  entry(259, 3, 1);            // Compression: none
  entry(262, 3, 1);            // Photometric: black is zero
  entry(273, 4, dataAt);       // StripOffsets
  entry(277, 3, 1);            // SamplesPerPixel
  entry(278, 4, inHeight);     // RowsPerStrip
  entry(279, 4, dataBytes);    // StripByteCounts
  AppendLE(bytes, 0, 4);
  bytes.resize(bytes.size() + dataBytes, 0x80);
  return bytes;
}

Bytes MakeTGA(uint32_t inWidth, uint32_t inHeight, bool inWhole) {
  Bytes bytes(18, 0);
  bytes[2] = 2;  // uncompressed true colour
  PutLE(bytes, 12, inWidth, 2);
  PutLE(bytes, 14, inHeight, 2);
  bytes[16] = 24;
  bytes.resize(bytes.size() + (inWhole ? size_t(inWidth) * inHeight * 3 : 96), 0x40);
  return bytes;
}

Bytes MakePPM(uint32_t inWidth, uint32_t inHeight, bool inWhole) {
  const std::string header = "P6\n" + std::to_string(inWidth) + " " + std::to_string(inHeight) + "\n255\n";
  Bytes bytes(header.begin(), header.end());
  bytes.resize(bytes.size() + (inWhole ? size_t(inWidth) * inHeight * 3 : 96), 0x40);
  return bytes;
}

// Writes inPath (its extension names the format) declaring inWidth x inHeight.
void WriteDeclared(const std::string& inPath, const std::string& inExtension, uint32_t inWidth, uint32_t inHeight) {
  const bool small = inWidth == kWidth && inHeight == kHeight;
  if (inExtension == "tif") return WriteBytes(inPath, MakeTIFF(inWidth, inHeight, small));
  if (inExtension == "tga") return WriteBytes(inPath, MakeTGA(inWidth, inHeight, small));
  if (inExtension == "ppm") return WriteBytes(inPath, MakePPM(inWidth, inHeight, small));
  const bool jpeg = inExtension == "jpg" || inExtension == "jps";
  const std::string saved = jpeg ? inPath + ".tmp.jpg" : inPath;
  SavePicture(saved, 0.0f, 0.5f, 1.0f);
  Bytes bytes = ReadBytes(saved);
  if (jpeg) std::remove(saved.c_str());
  if (!small) {
    if (inExtension == "png") {
      // IHDR's width and height, and its CRC over type and data.
      PutBE(bytes, 16, inWidth, 4);
      PutBE(bytes, 20, inHeight, 4);
      PutBE(bytes, 29, uint32_t(crc32(0, bytes.data() + 12, 17)), 4);
    } else if (jpeg) {
      // The first start-of-frame segment: FF C0..C2, length, precision, height, width.
      for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] >= 0xC0 && bytes[i + 1] <= 0xC2) {
          PutBE(bytes, i + 5, inHeight, 2);
          PutBE(bytes, i + 7, inWidth, 2);
          break;
        }
      }
    } else if (inExtension == "bmp") {
      PutLE(bytes, 18, inWidth, 4);
      PutLE(bytes, 22, inHeight, 4);
    }
  }
  WriteBytes(inPath, bytes);
}

// Every thread the process starts (see the pthread_create below): a member's file is opened as the
// member on a thread of its own, too short-lived for /proc/self/task to show.
std::atomic<long> gThreadsStarted{0};

bool IsRed(const std::array<uint8_t, 3>& inBGR) { return inBGR[2] > 200 && inBGR[1] < 60 && inBGR[0] < 60; }
bool IsGreen(const std::array<uint8_t, 3>& inBGR) { return inBGR[1] > 200 && inBGR[2] < 60 && inBGR[0] < 60; }

class MemberFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a member's rights need a root service";
    if (!mMember.IsValid()) GTEST_SKIP() << mMember.Why();
    // The shipped handler records, and one that sends PNG through the fallback chain: a frame
    // sequence first, which fails on a picture, then the photo.
    for (const auto& entry : std::filesystem::directory_iterator(LUMORA_SOURCE_HANDLERS_DIR)) {
      if (entry.path().extension() != ".lmav") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      mHandlers.Write(entry.path().filename().string(), text.str());
    }
    mHandlers.Write("fallback.lmav", R"([{"priority" = 20, "ext" = "png", "frame-source" = "FrameSequence"}])");
    ASSERT_TRUE(vek::RegistryWriteString(1, vek::MBString("Software\\Vek\\FileTypesDir"),
                                         vek::MBString(mHandlers.Path()), 1));
    static const bool registered = (RegisterServiceSources(), true);
    (void)registered;

    ASSERT_EQ(chmod(mFiles.Path().c_str(), 0755), 0);
    mVault = mFiles.MakeFolder("vault");
    ASSERT_EQ(chmod(mVault.c_str(), 0700), 0);
    mHome = mFiles.MakeFolder("home");
    ASSERT_EQ(chmod(mHome.c_str(), 0755), 0);
    ASSERT_EQ(chown(mHome.c_str(), mMember.User(), mMember.Group()), 0);

    ASSERT_EQ(sync::CreateEvent(mWake, sync::EventReset::Auto, false), sync::kSuccess);
    mPool = vek::gfx::SharedBuffers::Create(vek::MBString("MemberFiles"), false, 12, 2, true);
    ASSERT_TRUE(mPool);
    mProcess = std::make_unique<VistaroProcessImpl>(mPool.get(), mWake, 50, VistaroProcessImpl::Environment());
  }

  void TearDown() override { mProcess.reset(); }

  // A picture only root may read, in root's own folder.
  std::string Secret(const std::string& inName) {
    const std::string path = mVault + "/" + inName;
    SavePicture(path, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(chmod(path.c_str(), 0600), 0);
    return path;
  }
  // The member's own file or link in the member's folder.
  std::string Own(const std::string& inName) {
    const std::string path = mHome + "/" + inName;
    EXPECT_EQ(lchown(path.c_str(), mMember.User(), mMember.Group()), 0);
    return path;
  }

  static WebcamSettings Camera(const std::string& inLocator) {
    WebcamSettings settings;
    settings.mForegroundURI = vek::MBString(inLocator);
    settings.mBackgroundURI = vek::MBString();
    settings.mReplaceBackground = false;
    settings.mBlurBackground = false;
    settings.mFilterBackground = false;
    return settings;
  }

  // The output format and the member's settings, as the control object hands them over.
  void Start(const WebcamSettings& inSettings) {
    ImageDescriptor master(kWidth, kHeight, vek::gfx::PixelFormat_BGR);
    master.mAlphaInvalid = 1;
    mPool->SetFormats(master, {master});
    mProcess->SetOutputFormat(master, 30.0);
    mProcess->SetSettings(inSettings, mMember.User());
  }

  // Steps as the processing thread does until inDone, at most inMilliseconds; every published
  // frame's centre goes to inFrame, and the frame to inImage.
  bool StepUntil(const std::function<bool()>& inDone, int inMilliseconds,
                 const std::function<void(const std::array<uint8_t, 3>&)>& inFrame = {},
                 const std::function<void(const Image&)>& inImage = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(inMilliseconds);
    while (std::chrono::steady_clock::now() < end) {
      mProcess->Step();
      if (vek::gfx::SharedBuffer* buffer = mPool->FindNewest(mProcess->GetMasterDescriptor(), 0)) {
        const int64_t sequence = buffer->GetSequence();
        if (sequence != mLastSequence && inFrame) {
          const Image* image = buffer->GetImagePointer();
          std::array<uint8_t, 3> centre{};
          if (image) std::copy_n(image->GetRow(int(kHeight / 2)) + 3 * (kWidth / 2), 3, centre.begin());
          inFrame(centre);
        }
        if (sequence != mLastSequence && inImage && buffer->GetImagePointer()) inImage(*buffer->GetImagePointer());
        mLastSequence = sequence;
        mPool->Release(buffer);
      }
      if (inDone()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  bool Logged(const std::string& inText) { return mLog.Read().find(inText) != std::string::npos; }

  // The member's model file: a triangle whose material has the embedded texture "skin" (the
  // picture file's bytes) and one that names the texture file "side.png" beside the model.
  std::string OwnModel(const std::string& inName, const std::string& inSkinPicture) {
    vek::Variant model;
    std::string error;
    EXPECT_TRUE(model.FromText(R"((0 = "tri"
      1 = [(0 = "t" 1 = "paint" 2 = [[0, 0, 0], [3, 4, 0], [0, 4, 0]] 5 = [[0, 1, 2]])]
      2 = [(0 = "paint" 1 = "skin" 2 = [10, 20, 30]), (0 = "side" 1 = "side.png")]))",
                               &error))
        << error;
    const Bytes skinBytes = ReadBytes(inSkinPicture);
    vek::Variant skin(vek::Variant::kIntMap);
    skin.IntKeyed(1) = "skin";
    skin.IntKeyed(2).SetBinary(2, vek::ByteBuffer(skinBytes.data(), unsigned(skinBytes.size())));
    vek::Variant textures(vek::Variant::kStringMap);
    textures["skin"] = skin;
    model.IntKeyed(3) = textures;
    vek::Variant document(vek::Variant::kIntMap);
    document.IntKeyed(100) = model;
    const std::string path = mHome + "/" + inName;
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return path;
    EXPECT_TRUE(document.SaveContainer(file, "shelfcast", 1, "", nullptr));
    std::fclose(file);
    return Own(inName);
  }

  vek::testing::ScopedDebugOutputFile mLog;
  vek::testing::ScopedMachineRoot mRoot;
  vek::testing::ScopedThrowAwayUser mMember;
  vek::testing::ScopedTempFolder mHandlers;
  vek::testing::ScopedTempFolder mFiles;
  std::string mVault;
  std::string mHome;
  sync::Handle mWake;
  std::unique_ptr<vek::gfx::SharedBuffers> mPool;
  std::unique_ptr<VistaroProcessImpl> mProcess;
  int64_t mLastSequence = -1;
};

// Files beside the member's photo and a model's texture that lead to root's picture are read with
// the member's rights, however the source was chosen: left out, never shown.
TEST_F(MemberFilesTest, CompanionsAndTexturesAreReadWithTheMembersRights) {
  const std::string secret = Secret("secret.png");
  for (const char* extension : {"png", "bmp"}) {
    const std::string photo = std::string("photo.") + extension;
    SavePicture(mHome + "/" + photo, 0.0f, 1.0f, 0.0f);
    Own(photo);
    for (const char* suffix : {"_a.", "-a."}) {
      const std::string link = std::string("photo") + suffix + extension;
      ASSERT_EQ(symlink(secret.c_str(), (mHome + "/" + link).c_str()), 0);
      Own(link);
    }
  }
  ASSERT_EQ(symlink(secret.c_str(), (mHome + "/side.png").c_str()), 0);
  Own("side.png");
  // A model with a texture of its own and a material that names a texture beside it.
  SavePicture(mFiles.File("skin.png"), 0.0f, 0.0f, 1.0f);
  const std::string shelf = OwnModel("shelf.lumorashelfcast", mFiles.File("skin.png"));

  const struct {
    const char* mHow;
    std::string mCamera;
    std::string mLine;  // what the log says of the file that leads to root's picture
  } cases[] = {
      {"a photo the handler records choose", mHome + "/photo.bmp",
       "picture beside the photo \"" + mHome + "/photo_a.bmp\" left out"},
      {"its other companion", mHome + "/photo.bmp", "picture beside the photo \"" + mHome + "/photo-a.bmp\" left out"},
      {"a photo through the fallback chain", mHome + "/photo.png",
       "picture beside the photo \"" + mHome + "/photo_a.png\" left out"},
      {"a model's texture", shelf, "texture \"" + mHome + "/side.png\" left out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mHow);
    Start(Camera(c.mCamera));
    int red = 0;
    EXPECT_TRUE(StepUntil([&] { return Logged(c.mLine); }, 10000, [&](const auto& inPixel) { red += IsRed(inPixel); }))
        << mLog.Read();
    EXPECT_EQ(red, 0);
    // The next case starts from no camera.
    Start(Camera(""));
    StepUntil([] { return false; }, 100);
  }
}

// The member flips their camera's name between a picture of their own and a link to root's
// picture while the service opens it again and again: no frame ever shows root's picture.
TEST_F(MemberFilesTest, ALinkSwappedUnderTheCameraShowsNoRootOnlyPixel) {
  const int swaps = vek::testing::kSanitized ? 40 : 100;
  for (const char* extension : {"png", "tif"}) {
    // PNG through the fallback chain, TIFF as the handler records choose it.
    SCOPED_TRACE(extension);
    const std::string secret = Secret(std::string("secret.") + extension);
    const std::string own = mHome + "/own." + extension;
    SavePicture(own, 0.0f, 1.0f, 0.0f);
    Own(std::string("own.") + extension);
    const std::string camera = mHome + "/camera." + extension;
    const std::string spare = mHome + "/spare";
    const auto point = [&](const std::string& inTarget) {
      std::remove(spare.c_str());
      EXPECT_EQ(symlink(inTarget.c_str(), spare.c_str()), 0);
      EXPECT_EQ(lchown(spare.c_str(), mMember.User(), mMember.Group()), 0);
      EXPECT_EQ(rename(spare.c_str(), camera.c_str()), 0);
    };
    point(own);
    Start(Camera(camera));
    std::atomic<bool> done{false};
    std::thread member([&] {
      for (int i = 0; i < swaps; ++i) {
        point(i % 2 ? own : secret);
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
      }
      point(own);
      done = true;
    });
    int red = 0, green = 0;
    const auto look = [&](const std::array<uint8_t, 3>& inPixel) {
      red += IsRed(inPixel);
      green += IsGreen(inPixel);
    };
    while (!done) {
      mProcess->RestartCamera();
      StepUntil([] { return false; }, 40, look);
    }
    member.join();
    // Its own picture plays once the flipping ends.
    mProcess->RestartCamera();
    StepUntil([&] { return green > 0; }, 10000, look);
    EXPECT_EQ(red, 0) << "frames of root's picture";
    EXPECT_GT(green, 0) << mLog.Read();
    Start(Camera(""));
    StepUntil([] { return false; }, 100);
  }
}

// A picture whose header declares more than 8192x8192 pixels is refused from its header, in every
// format, as camera (the error card) and as background; one of the plain size plays.
TEST_F(MemberFilesTest, PicturesAreRefusedAboveTheLimitFromTheirHeaders) {
  const struct {
    uint32_t mWidth;
    uint32_t mHeight;
    bool mRefused;
  } sizes[] = {{kWidth, kHeight, false}, {8193, 8192, true}, {16000, 16000, true}};
  ImageDescriptor master(kWidth, kHeight, vek::gfx::PixelFormat_BGR);
  for (const Format& format : kFormats) {
    for (const auto& size : sizes) {
      for (const bool background : {false, true}) {
        const std::string name = std::to_string(size.mWidth) + "x" + std::to_string(size.mHeight) +
                                 (background ? "-bg." : ".") + format.mExtension;
        SCOPED_TRACE(std::string(format.mName) + " " + name);
        const std::string path = mHome + "/" + name;
        ASSERT_NO_FATAL_FAILURE(WriteDeclared(path, format.mExtension, size.mWidth, size.mHeight));
        Own(name);
        const std::string refusal = "\"" + path + "\" failed: the picture is " + std::to_string(size.mWidth) + "x" +
                                    std::to_string(size.mHeight) +
                                    " pixels, larger than the 8192x8192 pixels in all a picture may have";
        const std::string runs = "\"" + path + "\" runs";
        WebcamSettings settings = Camera(background ? "gen://blue" : path);
        if (background) {
          settings.mReplaceBackground = true;
          settings.mBackgroundURI = vek::MBString(path);
        }
        Start(settings);
        const std::string role = background ? "Vistaro background: " : "Vistaro camera: ";
        EXPECT_TRUE(StepUntil([&] { return Logged(role + (size.mRefused ? refusal : runs)); }, 10000)) << mLog.Read();
        if (size.mRefused && !background) {
          // The error card follows once the camera has had its time to give a picture.
          const std::string card = "card 403 \"Webcam error\": \"" + path + "\" failed: the picture is";
          EXPECT_TRUE(StepUntil([&] { return Logged(card); }, 5000)) << mLog.Read();
        }
        Start(Camera(""));
        StepUntil([] { return false; }, 50);
      }
    }
  }
}

// A picture above the limit inside a frame sequence or as a model's texture is said to be so, in
// the words of a picture that is the camera itself: a sequence that starts with one fails with the
// error card; a model still shows, without that texture.
TEST_F(MemberFilesTest, SequenceFramesAndTexturesAboveTheLimitSaySo) {
  const std::string tooLarge =
      "the picture is 16000x16000 pixels, larger than the 8192x8192 pixels in all a picture may have";
  // A sequence as a member writes one by hand: a description beside one picture file per frame.
  for (const char* frame : {"big0.png", "big1.png", "big2.png", "side.png"}) {
    ASSERT_NO_FATAL_FAILURE(WriteDeclared(mHome + "/" + frame, "png", 16000, 16000));
    Own(frame);
  }
  const std::string text = R"({"streams" = ["big%d.png"], "count" = 3, "fps" = 30})";
  WriteBytes(mHome + "/big.seq", Bytes(text.begin(), text.end()));
  const std::string sequence = Own("big.seq");
  // Its embedded texture and its texture file beside it both claim the size.
  const std::string model = OwnModel("big.lumorashelfcast", mHome + "/big0.png");

  const struct {
    std::string mCamera;
    std::vector<std::string> mLines;
  } cases[] = {
      {sequence,
       {"Vistaro camera: \"" + sequence + "\" failed: " + tooLarge + " (status 0x00210708)",
        "card 403 \"Webcam error\": \"" + sequence + "\" failed: " + tooLarge}},
      {model, {"texture \"" + mHome + "/side.png\" left out: " + tooLarge, "texture \"skin\" left out: " + tooLarge}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mCamera);
    Start(Camera(c.mCamera));
    for (const std::string& line : c.mLines) EXPECT_TRUE(StepUntil([&] { return Logged(line); }, 10000)) << mLog.Read();
    if (c.mCamera == model) {
      EXPECT_FALSE(Logged("\"" + model + "\" failed")) << mLog.Read();
    }
    Start(Camera(""));
    StepUntil([] { return false; }, 50);
  }
}

// A sequence whose frames are refused, opened again and again on the retry schedule, by the
// process's own figures: an opening starts a short thread for each file it opens as the member
// (the sequence, the two media-information files beside it and the first frame, four), the
// refused frames are not read again and again, and no thread is left behind.
TEST_F(MemberFilesTest, ARefusedSequenceStartsNoThreadPerAttempt) {
  for (const char* frame : {"big0.png", "big1.png", "big2.png"}) {
    ASSERT_NO_FATAL_FAILURE(WriteDeclared(mHome + "/" + frame, "png", 16000, 16000));
    Own(frame);
  }
  const std::string text = R"({"streams" = ["big%d.png"], "count" = 3, "fps" = 30})";
  WriteBytes(mHome + "/big.seq", Bytes(text.begin(), text.end()));
  const std::string sequence = Own("big.seq");
  const auto count = [&](const std::string& inLine) {
    const std::string log = mLog.Read();
    long found = 0;
    for (size_t at = log.find(inLine); at != std::string::npos; at = log.find(inLine, at + 1)) ++found;
    return found;
  };
  const std::string opening = "Vistaro camera: opening \"" + sequence + "\"";
  const std::string failed = "Vistaro camera: \"" + sequence + "\" failed";
  Start(Camera(sequence));
  StepUntil([&] { return count(failed) >= 1; }, 10000);
  const long threads = vek::testing::StatusFigure("Threads");
  const long started = gThreadsStarted.load();
  const long openings = count(opening);
  // Two openings more, 1 s and 2 s after a failure.
  EXPECT_TRUE(StepUntil([&] { return count(failed) >= 3; }, 15000)) << mLog.Read();
  EXPECT_LE(gThreadsStarted.load() - started, 4 * (count(opening) - openings));
  EXPECT_LE(vek::testing::StatusFigure("Threads"), threads);

  // One whose first frame is the member's own picture plays, and leaves its refused frames out,
  // each read once however often the sequence comes round.
  SavePicture(mHome + "/mixed0.png", 0.0f, 1.0f, 0.0f);
  Own("mixed0.png");
  for (const char* frame : {"mixed1.png", "mixed2.png"}) {
    ASSERT_NO_FATAL_FAILURE(WriteDeclared(mHome + "/" + frame, "png", 16000, 16000));
    Own(frame);
  }
  const std::string mixedText = R"({"streams" = ["mixed%d.png"], "count" = 3, "fps" = 30})";
  WriteBytes(mHome + "/mixed.seq", Bytes(mixedText.begin(), mixedText.end()));
  const std::string mixed = Own("mixed.seq");
  Start(Camera(mixed));
  // Five rounds, by the frames the source itself counts.
  const auto received = [&] {
    FrameStatistics statistics;
    MovieSource* movie = mProcess->GetCamera().mSource ? mProcess->GetCamera().mSource->AsMovieSource() : nullptr;
    return movie != nullptr && movie->GetMovieInfo(statistics) ? statistics.mReceived : 0;
  };
  EXPECT_TRUE(StepUntil([&] { return received() >= 15; }, 10000)) << mLog.Read();
  for (const char* frame : {"1", "2"})
    EXPECT_EQ(count(std::string("frame ") + frame + " of \"" + mixed + "\" left out: the picture is 16000x16000 pixels"), 1)
        << mLog.Read();
}

// The readers refuse a header that claims more than 8192x8192 pixels in all, and only such a one.
TEST(PictureSizeLimit, EveryReaderRefusesMoreThan8192x8192PixelsInAll) {
  vek::testing::ScopedTempFolder folder;
  for (const Format& format : kFormats) {
    for (const auto& [width, height, refused] :
         std::vector<std::tuple<uint32_t, uint32_t, bool>>{{8192, 8192, false}, {16384, 4096, false}, {8193, 8192, true},
                                                           {12000, 6000, true}}) {
      SCOPED_TRACE(std::string(format.mName) + " " + std::to_string(width) + "x" + std::to_string(height));
      const std::string path = folder.File(std::string("declared.") + format.mExtension);
      ASSERT_NO_FATAL_FAILURE(WriteDeclared(path, format.mExtension, width, height));
      uint64_t w = 0, h = 0;
      vek::gfx::TakeRefusedImageSize(w, h);
      Image image;
      vek::gfx::LoadImage(image, PathOf(path));
      EXPECT_EQ(vek::gfx::TakeRefusedImageSize(w, h), refused);
      if (refused) {
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
      }
    }
  }
}

// A refused picture costs the service no memory: a JPEG that claims 16000x16000 and a real
// 16000x16000 PNG, as camera, and as a background that is switched off (not even opened).
TEST_F(MemberFilesTest, ARefusedPictureCostsNoMemory) {
  if (vek::testing::kSanitized) GTEST_SKIP() << "a sanitizer's own memory hides the figures";
  WriteDeclared(mHome + "/claims.jpg", "jpg", 16000, 16000);
  Own("claims.jpg");
  const std::string real = mHome + "/real.png";
  {
    // A real grey picture of that size, made row by row with zlib: small on disk, 256 MB as pixels.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&](const char* inType, const Bytes& inData) {
      Bytes typed(inType, inType + 4);
      typed.insert(typed.end(), inData.begin(), inData.end());
      Bytes length(4);
      PutBE(length, 0, uint32_t(inData.size()), 4);
      png.insert(png.end(), length.begin(), length.end());
      png.insert(png.end(), typed.begin(), typed.end());
      Bytes crc(4);
      PutBE(crc, 0, uint32_t(crc32(0, typed.data(), uInt(typed.size()))), 4);
      png.insert(png.end(), crc.begin(), crc.end());
    };
    Bytes header(13, 0);
    PutBE(header, 0, 16000, 4);
    PutBE(header, 4, 16000, 4);
    header[8] = 8;  // grey, 8 bits
    chunk("IHDR", header);
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, 9), Z_OK);
    Bytes row(16001, 0), out(1 << 20), data;
    for (int y = 0; y < 16000; ++y) {
      stream.next_in = row.data();
      stream.avail_in = uInt(row.size());
      do {
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        deflate(&stream, y == 15999 ? Z_FINISH : Z_NO_FLUSH);
        data.insert(data.end(), out.data(), out.data() + (out.size() - stream.avail_out));
      } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    chunk("IDAT", data);
    chunk("IEND", {});
    WriteBytes(real, png);
  }
  Own("real.png");

  const struct {
    const char* mWhat;
    WebcamSettings mSettings;
    std::string mLine;
  } cases[] = {
      {"a JPEG that claims the size", Camera(mHome + "/claims.jpg"), "Vistaro camera: \"" + mHome + "/claims.jpg\" failed"},
      {"a real PNG of the size", Camera(real), "Vistaro camera: \"" + real + "\" failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mWhat);
    vek::testing::ResetPeakMemory();
    const long before = vek::testing::StatusFigure("VmRSS");
    Start(c.mSettings);
    EXPECT_TRUE(StepUntil([&] { return Logged(c.mLine); }, 20000)) << mLog.Read();
    EXPECT_LT(vek::testing::StatusFigure("VmHWM") - before, 100 * 1024);
    Start(Camera(""));
    StepUntil([] { return false; }, 50);
  }

  // A background that is not shown is not opened at all.
  WebcamSettings off = Camera("gen://green");
  off.mBackgroundURI = vek::MBString(mHome + "/claims.jpg");
  off.mReplaceBackground = false;
  Start(off);
  StepUntil([] { return false; }, 300);
  EXPECT_FALSE(Logged("Vistaro background: opening")) << mLog.Read();
}

// The whole service side: the member at the console, their settings as the control thread reads
// them, the host and a client. The camera is the member's photo, through the fallback chain, with
// companions that lead to root's picture: the client gets the member's picture, never root's.
TEST_F(MemberFilesTest, TheControlThreadOpensTheConsoleMembersCameraWithTheirRights) {
  const std::string secret = Secret("secret.png");
  SavePicture(mHome + "/photo.png", 0.0f, 1.0f, 0.0f);
  Own("photo.png");
  for (const char* link : {"photo_a.png", "photo-a.png"}) {
    ASSERT_EQ(symlink(secret.c_str(), (mHome + "/" + link).c_str()), 0);
    Own(link);
  }
  mProcess.reset();
  constexpr uint32_t kConsoleSession = 2;
  ASSERT_EQ(0, platform::session::WriteSimulatedSessions({{kConsoleSession, mMember.User(), true, {}}}));
  vek::Variant values;
  Camera(mHome + "/photo.png").ToVariant(values);
  ASSERT_TRUE(vek::RegistryWriteTree(5, vek::MBString(std::to_string(mMember.User()) + "\\Software\\Vek\\LumoraVistaro\\"),
                                     values, -1, false, true, 1));
  ASSERT_TRUE(vek::testing::RecordThisProgramAsTheService());
  const pid_t host = vek::testing::SpawnProgram(LUMORA_VISTARO_PROGRAM, {});
  ASSERT_GT(host, 0);
  ASSERT_TRUE(vek::testing::WaitUntil([] { return !platform::ks::ListVideoInputCameras().empty(); }, 10000));
  const std::string prefix = mFiles.File("seen");
  const pid_t viewer = vek::testing::SpawnProgram(
      VISTARO_VIEW_PROGRAM, {"--format", "bgr24", "--size", "160x120", "--frames", "30", "--ppm", "--quiet", "--output",
                             prefix, "--timeout", "20000"});
  ASSERT_GT(viewer, 0);
  sync::Handle wake;
  ASSERT_EQ(sync::kSuccess, sync::CreateEvent(wake, sync::EventReset::Auto, false));
  VistaroControlImpl control(wake);
  ASSERT_TRUE(control.Init());
  int code = -1;
  {
    vek::testing::ControlThreadRunner runner(control, wake);
    code = vek::testing::WaitExit(viewer, 60000);
    runner.Stop();
  }
  vek::testing::EndProcess(host, 10000);
  ASSERT_EQ(code, 0) << mLog.Read();
  EXPECT_TRUE(Logged("picture beside the photo \"" + mHome + "/photo_a.png\" left out")) << mLog.Read();
  // The last frame is the member's green, letterboxed or not: its centre.
  std::ifstream in(prefix + "-last.ppm", std::ios::binary);
  std::string magic;
  int width = 0, height = 0, depth = 0;
  in >> magic >> width >> height >> depth;
  in.get();
  ASSERT_EQ(magic, "P6");
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  ASSERT_TRUE(in);
  const uint8_t* centre = rgb.data() + (size_t(height / 2) * size_t(width) + size_t(width / 2)) * 3;
  EXPECT_TRUE(IsGreen({centre[2], centre[1], centre[0]})) << int(centre[0]) << " " << int(centre[1]) << " " << int(centre[2]);
}

// What is no picture file says what it is: a pipe or a device is no plain file (not a file the
// member may not read), a movie larger than a movie may be says so with the limit, and an MPEG
// transport stream whose pictures are damaged says so, not that no decoder is installed (the media
// session has no demuxer for it, the Windows Media reader plays it).
TEST_F(MemberFilesTest, TheLogSaysWhyAFileIsNoCamera) {
  const std::string pipe = mHome + "/pipe.png";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  Own("pipe.png");
  const std::string movie = mHome + "/wide.avi";
  if (!vek::test::WriteGreyMovie(movie, 64, 48, 3, 10, [](int) { return uint8_t(100); }))
    GTEST_SKIP() << "no GStreamer to write a movie";
  ASSERT_TRUE(vek::test::DeclareAviFrameSize(movie, 16000, 16000));
  Own("wide.avi");
  const std::string damaged = mHome + "/damaged.ts";
  {
    vek::testing::WmvMovieOptions options;
    options.mContainer = "mpegts";
    options.mVideoCodec = "mpeg2video";
    ASSERT_TRUE(vek::testing::WriteWmvMovie(damaged, options));
    // Every transport packet after the tables keeps its header and loses its payload.
    Bytes bytes = ReadBytes(damaged);
    uint32_t noise = 12345;
    for (size_t packet = 3; (packet + 1) * 188 <= bytes.size(); ++packet)
      for (size_t i = packet * 188 + 40; i < (packet + 1) * 188; ++i) bytes[i] = uint8_t((noise = noise * 1103515245 + 12345) >> 16);
    WriteBytes(damaged, bytes);
    Own("damaged.ts");
  }
  const struct {
    std::string mCamera;
    std::string mReason;
  } cases[] = {
      {pipe, "it is not a plain file (a folder, a pipe or a device) (status 0x80070005)"},
      {"/dev/zero", "it is not a plain file (a folder, a pipe or a device) (status 0x80070005)"},
      {movie, "the movie's frames are larger than 7680x4320, the largest a movie may have"},
      {damaged, "it gives no picture within what may be read to open it (64 MB, or 30 s), or in a whole pass through "
                "it: the movie is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mCamera);
    Start(Camera(c.mCamera));
    EXPECT_TRUE(StepUntil([&] { return Logged("\"" + c.mCamera + "\" failed: " + c.mReason); }, 15000)) << mLog.Read();
    Start(Camera(""));
    StepUntil([] { return false; }, 50);
  }
}

// Lists and playlists that name other files, in a member's file of a movie's name: the service
// reads the member's file with the member's rights, and nothing it names is opened at all. Named
// relative to the service's working folder, as a concatenation list's safe mode still takes them.
TEST_F(MemberFilesTest, AMembersMovieOpensNoFileItNames) {
  const std::string movie = mVault + "/secret.avi";
  if (!vek::test::WritePictureMovie(movie, int(kWidth), int(kHeight), 30, 10, [](int, uint8_t* outRgb) {
        for (uint32_t i = 0; i < kWidth * kHeight; ++i) std::copy_n(std::array<uint8_t, 3>{255, 0, 0}.data(), 3, outRgb + 3 * i);
      }))
    GTEST_SKIP() << "no GStreamer to write a movie";
  ASSERT_EQ(chmod(movie.c_str(), 0600), 0);
  const std::string picture = Secret("secret.png");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path("/");
  const auto relative = [](const std::string& inPath) { return inPath.substr(1); };
  const struct {
    const char* mWhat;
    std::string mText;
    const char* mKind;
  } lists[] = {
      {"a concatenation list of a movie", "ffconcat version 1.0\nfile " + relative(movie) + "\n", "concat"},
      {"a concatenation list of a picture", "ffconcat version 1.0\nfile " + relative(picture) + "\n", "concat"},
      {"a playlist of a movie", "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\n" + relative(movie) + "\n#EXT-X-ENDLIST\n",
       "hls"},
      {"a playlist of a file address", "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\nfile://" + movie + "\n#EXT-X-ENDLIST\n",
       "hls"},
  };
  int made = 0;
  for (const auto& list : lists) {
    for (const bool background : {false, true}) {
      SCOPED_TRACE(std::string(list.mWhat) + (background ? " as background" : " as camera"));
      const std::string name = "list-" + std::to_string(++made) + ".mp4";
      const std::string path = mHome + "/" + name;
      WriteBytes(path, Bytes(list.mText.begin(), list.mText.end()));
      Own(name);
      WebcamSettings settings = Camera(background ? "gen://blue" : path);
      if (background) {
        settings.mReplaceBackground = true;
        settings.mBackgroundURI = vek::MBString(path);
      }
      Start(settings);
      const std::string role = background ? "Vistaro background: \"" : "Vistaro camera: \"";
      int red = 0;
      EXPECT_TRUE(StepUntil([&] { return Logged(role + path + "\" failed"); }, 20000,
                            [&](const auto& inPixel) { red += IsRed(inPixel); }))
          << mLog.Read();
      EXPECT_EQ(red, 0) << "frames of root's movie or picture";
      EXPECT_TRUE(Logged(std::string("movie refused: the file is of the kind \"") + list.mKind + "\"")) << mLog.Read();
      EXPECT_FALSE(Logged(role + path + "\" runs")) << mLog.Read();
      Start(Camera(""));
      StepUntil([] { return false; }, 50);
    }
  }
  std::filesystem::current_path(before);
}

// A member's movie file of any size costs the service what the reading bound allows, not the file's
// size: a short movie made 20 GB long by a hole of zeros plays and starts again from its start (as
// the Windows Media reader plays an MPEG transport stream, and as the media session plays Matroska),
// and a file of nothing but zeros is refused. The process's own figures show it: the bytes it read
// and its peak memory.
TEST_F(MemberFilesTest, AMovieOfAnySizeIsReadNoFurtherThanItsBound) {
  const struct {
    const char* mWhat;
    const char* mName;
    const char* mContainer;  // FFmpeg's muxer; none for a file of zeros
    const char* mCodec;
  } movies[] = {
      {"an MPEG transport stream", "hole.ts", "mpegts", "mpeg2video"},
      {"a Matroska movie", "hole.mkv", "matroska", "mpeg4"},
      {"nothing but zeros", "zeros.ts", nullptr, nullptr},
  };
  for (const auto& movie : movies) {
    SCOPED_TRACE(movie.mWhat);
    const std::string path = mHome + "/" + movie.mName;
    if (movie.mContainer != nullptr) {
      vek::testing::WmvMovieOptions options;
      options.mWidth = int(kWidth);
      options.mHeight = int(kHeight);
      options.mFrames = 10;
      options.mFps = 5;
      options.mContainer = movie.mContainer;
      options.mVideoCodec = movie.mCodec;
      ASSERT_TRUE(vek::testing::WriteWmvMovie(path, options));
    } else {
      WriteBytes(path, {});
    }
    ASSERT_EQ(truncate(path.c_str(), int64_t(20) << 30), 0);
    Own(movie.mName);
    vek::testing::ResetPeakMemory();
    const long before = vek::testing::StatusFigure("VmRSS");
    const long read = vek::testing::IoFigure("rchar");
    Start(Camera(path));
    if (movie.mContainer != nullptr) {
      // Played from its start again twice: the frame index painted into the pictures falls back.
      int last = -1, loops = 0;
      EXPECT_TRUE(StepUntil([&] { return loops >= 2; }, 60000, {}, [&](const Image& inImage) {
        const int index =
            vek::testing::ReadPaintedIndexBgr(inImage.GetRow(0), int64_t(inImage.GetStride()), 3, int(kWidth));
        if (index >= 0 && index < last) ++loops;
        if (index >= 0) last = index;
      })) << mLog.Read();
      EXPECT_TRUE(Logged("the movie ends there")) << mLog.Read();
    } else {
      EXPECT_TRUE(StepUntil([&] { return Logged("Vistaro camera: \"" + path + "\" failed"); }, 20000)) << mLog.Read();
    }
    EXPECT_LT(vek::testing::IoFigure("rchar") - read, 512L << 20);
    if (!vek::testing::kSanitized) EXPECT_LT(vek::testing::StatusFigure("VmHWM") - before, 100 * 1024);
    Start(Camera(""));
    StepUntil([] { return false; }, 50);
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace lumora

// Counts every thread the process starts, then starts it as the C library would.
extern "C" int pthread_create(pthread_t* outThread, const pthread_attr_t* inAttributes, void* (*inStart)(void*),
                              void* inArgument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  lumora::gThreadsStarted.fetch_add(1);
  return real(outThread, inAttributes, inStart, inArgument);
}
