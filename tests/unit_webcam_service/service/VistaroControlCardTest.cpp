// The control object's status card: drawn once into a pool buffer of the master format under its
// key, given back unpublished when its image cannot be had, and, while the early frame server runs,
// served to a client of the LumoraVistaro host in place of any camera picture.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/ks/KsCameraList.h"
#include "platform/sync/Events.h"
#include "platform/sync/SyncCodes.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/unit_webcam_service/service/ControlThreadRunner.h"
#include "unit_webcam_service/service/VistaroControlImpl.h"

namespace {

using namespace vek::gfx;
using lumora::VistaroControlImpl;
using vek::testing::EndProcess;
using vek::testing::SpawnProgram;
using vek::testing::WaitExit;
namespace sync = platform::sync;

// The colours of the card's frame, header band and body (BGR bytes of the pixel).
constexpr uint8_t kFrameGrey = 0x80;
constexpr uint8_t kHeader = 0xF8;
constexpr uint8_t kBody = 0xFF;

class VistaroControlCardTest : public ::testing::Test {
protected:
  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(VistaroControlCardTest, TheCardIsPublishedUnderItsKeyInTheMasterFormat) {
  auto pool = SharedBuffers::Create(vek::MBString("CardTest"), false, 4, 2, false);
  ASSERT_TRUE(pool);
  const ImageDescriptor master(640, 360, PixelFormat_BGR);
  // No master format yet, or a stopped pool: no buffer to draw into, nothing published, and the
  // caller learns it (so it asks again rather than leave the stream without a picture).
  EXPECT_FALSE(
      VistaroControlImpl::RenderCard(*pool, 5, vek::MBString("Windows update required"), vek::MBString(), 305));
  EXPECT_EQ(pool->FindNewest(master, 5), nullptr);
  pool->SetFormats(master, {master});
  pool->Stop();
  EXPECT_FALSE(
      VistaroControlImpl::RenderCard(*pool, 5, vek::MBString("Windows update required"), vek::MBString(), 305));
  pool->Restart();

  EXPECT_TRUE(VistaroControlImpl::RenderCard(*pool, 5, vek::MBString("Windows update required"),
                                             vek::MBString("(KB3194798 or newer)"), 305));
  EXPECT_EQ(pool->FindNewest(master, 0), nullptr);  // the camera's key has no frame
  SharedBuffer* card = pool->FindNewest(master, 5);
  ASSERT_NE(card, nullptr);
  const Image* image = card->GetImagePointer();
  ASSERT_NE(image, nullptr);
  // 360 rows: a frame of 1 pixel, the header band to row 64, its rule to row 66, then the body.
  EXPECT_EQ(image->GetRow(0)[0], kFrameGrey);
  EXPECT_EQ(image->GetRow(3)[3 * 3], kHeader);
  EXPECT_EQ(image->GetRow(180)[3 * 3], kBody);
  EXPECT_EQ(image->GetRow(359)[639 * 3 + 2], kFrameGrey);
  pool->Release(card);
}

// A pool whose claimed buffer has no image.
class ImagelessBuffer : public SharedBuffer {
public:
  int32_t GetIndex() const override { return 0; }
  const vek::MBString& GetName() const override { return mName; }
  const vek::MBString& GetKernelName() const override { return mName; }
  int64_t GetSequence() const override { return 1; }
  const ImageDescriptor& GetImageDescriptor() const override { return mDescriptor; }
  bool GetImage(Image&) override { return false; }
  const Image* GetImagePointer() const override { return nullptr; }
  bool GetTime(vek::Duration&) const override { return false; }
  bool SetTime(const vek::Duration&) override { return false; }
  int32_t GetKey() const override { return 5; }
  void Unpublish() override { mUnpublished = !mReleased; }

  vek::MBString mName;
  ImageDescriptor mDescriptor;
  bool mUnpublished = false;
  bool mReleased = false;
};

class ImagelessPool : public SharedBuffers {
public:
  SharedBuffer* Acquire(const ImageDescriptor&, int64_t, int32_t) override { return &mBuffer; }
  SharedBuffer* FindNewest(const ImageDescriptor&, int32_t) override { return nullptr; }
  void ReleaseByIndex(int32_t) override {}
  void ReleaseAllTokens() override {}
  void Release(SharedBuffer* inBuffer) override {
    if (inBuffer == &mBuffer) mBuffer.mReleased = true;
    ++mReleases;
  }
  void Stop() override {}
  void Restart() override {}
  void SetFormats(const ImageDescriptor&, const std::vector<ImageDescriptor>&) override {}
  ImageDescriptor GetMasterFormat() override { return ImageDescriptor(64, 36, PixelFormat_BGR); }

  ImagelessBuffer mBuffer;
  int mReleases = 0;
};

TEST_F(VistaroControlCardTest, ACardBufferWithoutItsImageGoesBackUnpublished) {
  ImagelessPool pool;
  // A buffer was had: the card counts as tried and is not drawn again until the formats change.
  EXPECT_TRUE(VistaroControlImpl::RenderCard(pool, 5, vek::MBString("Windows update required"), vek::MBString(), 305));
  EXPECT_TRUE(pool.mBuffer.mUnpublished);  // before the release, so it is no frame
  EXPECT_TRUE(pool.mBuffer.mReleased);
  EXPECT_EQ(pool.mReleases, 1);
}

bool EarlyFrameServer() { return true; }

TEST_F(VistaroControlCardTest, AnEarlyFrameServerShowsEveryClientTheCardAndNoCamera) {
  ASSERT_TRUE(vek::testing::RecordThisProgramAsTheService());
  const pid_t host = SpawnProgram(LUMORA_VISTARO_PROGRAM, {});
  ASSERT_GT(host, 0);
  vek::testing::WaitUntil([] { return !platform::ks::ListVideoInputCameras().empty(); }, 10000);

  // The client streams before the control thread starts, so the open's own client-list read
  // already finds it: even its first frame is the card.
  const std::string prefix = mRoot.Path() + "/card";
  const pid_t viewer = SpawnProgram(VISTARO_VIEW_PROGRAM, {"--format", "bgr24", "--size", "640x360", "--frames", "10",
                                                           "--ppm", "--quiet", "--output", prefix, "--timeout", "5000"});
  ASSERT_GT(viewer, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  VistaroControlImpl::SetFrameServerQuery(&EarlyFrameServer);
  sync::Handle wake;
  ASSERT_EQ(sync::kSuccess, sync::CreateEvent(wake, sync::EventReset::Auto, false));
  VistaroControlImpl control(wake);
  ASSERT_TRUE(control.Init());
  int code = -1;
  bool exited = false;
  {
    vek::testing::ControlThreadRunner runner(control, wake);
    code = WaitExit(viewer, 20000);
    runner.Stop();
    exited = runner.Exited();
  }
  VistaroControlImpl::SetFrameServerQuery(nullptr);
  EndProcess(host, 10000);
  ASSERT_EQ(0, code);
  EXPECT_TRUE(exited);

  // The first and the last frame are both the card (the camera's frames would be one flat colour).
  for (const char* which : {"-first.ppm", "-last.ppm"}) {
    std::ifstream in(prefix + which, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, depth = 0;
    in >> magic >> width >> height >> depth;
    in.get();
    ASSERT_EQ(magic, "P6") << which;
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 360);
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    ASSERT_TRUE(in) << which;
    const auto at = [&](int x, int y) { return rgb[(size_t(y) * width + x) * 3]; };
    EXPECT_EQ(at(0, 0), kFrameGrey) << which;
    EXPECT_EQ(at(3, 3), kHeader) << which;
    EXPECT_EQ(at(3, 180), kBody) << which;
    EXPECT_EQ(at(639, 359), kFrameGrey) << which;
  }
}

}  // namespace
