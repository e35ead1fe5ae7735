#include "unit_webcam_service/render/Gfx3D.h"
#include "unit_webcam_service/render/GfxSurface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using lumora::CPU3D;
using lumora::RendererResource;

// Records what happens to it in a shared log.
class LoggingResource : public RendererResource {
public:
  LoggingResource(std::string inName, std::vector<std::string>& ioLog) : mName(std::move(inName)), mLog(ioLog) {}
  ~LoggingResource() override { mLog.push_back(mName + " destroyed"); }
  void DetachFromDevice() override { mLog.push_back(mName + " detached"); }

private:
  std::string mName;
  std::vector<std::string>& mLog;
};

}  // namespace

TEST(RendererResourceManagerTest, RegisteringTwiceKeepsOneEntryAndAnOwnerReleaseDetachesThenDestroys) {
  std::vector<std::string> log;
  std::unique_ptr<CPU3D> device(CPU3D::Create(8));
  ASSERT_TRUE(device);
  auto* resource = new LoggingResource("a", log);
  EXPECT_TRUE(device->RegisterResource(resource));
  EXPECT_FALSE(device->RegisterResource(resource));
  EXPECT_EQ(device->GetRegisteredCount(), 1u);
  device->ReleaseResource(resource);
  EXPECT_EQ(log, (std::vector<std::string>{"a detached", "a destroyed"}));
  EXPECT_EQ(device->GetRegisteredCount(), 0u);
  device.reset();
  EXPECT_EQ(log.size(), 2u);
}

TEST(RendererResourceManagerTest, ForeignReleasesWaitForTheDeviceAndGoInOrderOfRelease) {
  std::vector<std::string> log;
  std::unique_ptr<CPU3D> device(CPU3D::Create(1));
  auto* first = new LoggingResource("first", log);
  auto* second = new LoggingResource("second", log);
  device->RegisterResource(first);
  std::thread([&] {
    device->ReleaseResource(second);
    device->ReleaseResource(first);
    device->ReleaseResource(second);  // queued twice: destroyed once
  }).join();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(device->GetRegisteredCount(), 0u);
  device.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"second detached", "second destroyed", "first detached", "first destroyed"}));
}

TEST(RendererResourceManagerTest, DestroyingTheDeviceDetachesAResourceInUseOnceWithoutDestroyingIt) {
  std::vector<std::string> log;
  LoggingResource font("font", log);
  {
    std::unique_ptr<CPU3D> device(CPU3D::Create(5));
    device->RegisterResource(&font);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"font detached"}));
}

TEST(GfxSurfaceTest, RowPairLayoutIsAViewOfTwiceTheWidthAndHalfTheHeight) {
  std::unique_ptr<CPU3D> device(CPU3D::Create(8));
  lumora::GfxSurface* surface = device->CreateSurface();
  ASSERT_NE(surface, nullptr);
  vek::gfx::Image empty = surface->GetImage(0, 1);
  EXPECT_FALSE(empty.IsValid());

  vek::gfx::Image picture(640, 481, vek::gfx::PixelFormat_BGRA);
  for (int y = 0; y < 481; ++y) picture.GetWritableRow(y)[0] = uint8_t(y);
  ASSERT_TRUE(surface->SetImage(picture, 1));
  vek::gfx::ImageDescriptor descriptor = surface->GetImageDescriptor();
  EXPECT_EQ(descriptor.mWidth, 1280u);
  EXPECT_EQ(descriptor.mHeight, 240u);
  EXPECT_EQ(descriptor.mStride, picture.GetStride() * 2);
  // Row k holds rows 2k and 2k + 1 side by side.
  vek::gfx::Image image = surface->GetImage(0, 1);
  EXPECT_EQ(image.GetRow(3)[0], 6);
  EXPECT_EQ(image.GetRow(3)[4 * 640], 7);
  EXPECT_EQ(image.GetRow(239)[4 * 640], uint8_t(239 * 2 + 1));
  // The view keeps pointing at the backing pixels: a second read is the same storage.
  EXPECT_EQ(surface->GetImage(0, 1).GetPixels(), image.GetPixels());
  surface->EndImageAccess();
  surface->Release();
}

TEST(GfxSurfaceTest, GetImageSharesTheImageOrSubsamplesRoundingUp) {
  std::unique_ptr<CPU3D> device(CPU3D::Create(8));
  lumora::GfxSurface* surface = device->CreateSurface();
  vek::gfx::Image picture(641, 481, vek::gfx::PixelFormat_BGRA);
  uint8_t* pixels = picture.GetWritablePixels();
  for (int y = 0; y < 481; ++y)
    for (int x = 0; x < 641; ++x) pixels[y * picture.GetStride() + 4 * x] = uint8_t(x + y);
  surface->SetImage(picture, 0);
  EXPECT_EQ(surface->GetImage(0, 1).GetPixels(), picture.GetPixels());
  EXPECT_EQ(surface->GetImage(0, -3).GetPixels(), picture.GetPixels());
  vek::gfx::Image half = surface->GetImage(0, 2);
  EXPECT_EQ(half.GetWidth(), 321u);
  EXPECT_EQ(half.GetHeight(), 241u);
  EXPECT_EQ(half.GetFormat(), vek::gfx::PixelFormat_BGRA);
  EXPECT_EQ(half.GetRow(5)[4 * 7], uint8_t(14 + 10));
  vek::gfx::Image converted = surface->GetImage(vek::gfx::PixelFormat_RGBA, 1);
  EXPECT_EQ(converted.GetFormat(), vek::gfx::PixelFormat_RGBA);
  EXPECT_EQ(converted.GetWidth(), 641u);
  EXPECT_EQ(converted.GetRow(2)[4 * 3 + 2], uint8_t(5));  // blue moved to byte 2

  surface->SetImage(vek::gfx::Image(640, 480, vek::gfx::PixelFormat_RGB), 0);
  vek::gfx::Image quarter = surface->GetImage(0, 2);
  EXPECT_EQ(quarter.GetWidth(), 320u);
  EXPECT_EQ(quarter.GetHeight(), 240u);
  EXPECT_EQ(quarter.GetFormat(), vek::gfx::PixelFormat_RGB);
  surface->Release();
}
