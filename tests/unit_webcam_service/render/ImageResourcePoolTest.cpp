#include "unit_webcam_service/render/ImageResourcePool.h"

#include "unit_webcam_service/io/ImageFiles.h"

#include "SceneTestDoubles.h"
#include "tests/support/ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

using vek::ImageResourcePool;
using namespace scenetest;

namespace {

// GUI images whose width tells which file was loaded: plain 2, "-focus" 3, "-down" 4 pixels.
class PoolTest : public ::testing::Test {
protected:
  std::string Write(const std::string& inName, uint32_t inWidth) {
    vek::gfx::Image picture(inWidth, 1, vek::gfx::PixelFormat_BGRA);
    picture.FillRect(0.0f, 1.0f, 0.0f, 1.0f);
    const std::string path = folder.File(inName);
    EXPECT_TRUE(vek::gfx::SaveImage(picture, vek::Path(vek::MBString(path)), nullptr));
    return path;
  }
  uint32_t WidthOf(SceneTestDevice& inDevice, int32_t inId) { return inDevice.GetTextureImage(inId)->GetWidth(); }

  vek::testing::ScopedTempFolder folder;
  ImageResourcePool pool;  // before the devices, which it must outlive
};

}  // namespace

TEST_F(PoolTest, SharesTexturesAndDropsThemAfterTheLastUse) {
  const std::string button = Write("button.png", 2);
  // Without a device nothing is bound.
  EXPECT_EQ(pool.Acquire(button, nullptr, false, false), -1);
  EXPECT_EQ(pool.GetDevice(), nullptr);

  SceneTestDevice device;
  const int32_t id = pool.Acquire(button, &device, false, false);
  EXPECT_EQ(id, 100000);
  EXPECT_EQ(pool.GetDevice(), &device);
  EXPECT_EQ(device.GetRegisteredCount(), 1u);
  EXPECT_EQ(pool.Acquire(button, &device, false, false), id);
  EXPECT_EQ(device.uploads, std::vector<int>{id});
  EXPECT_EQ(pool.GetTotalBytes(), 8);
  EXPECT_EQ(WidthOf(device, id), 2u);

  pool.Release(-1);
  pool.Release(12345);
  pool.Release(id);
  EXPECT_TRUE(device.releases.empty());
  pool.Release(id);
  EXPECT_EQ(device.releases, std::vector<int>{id});
  EXPECT_EQ(pool.GetTotalBytes(), 0);
  EXPECT_EQ(pool.GetEntryCount(), 0u);
  // Ids are never reused.
  EXPECT_EQ(pool.Acquire(button, &device, false, false), id + 1);
}

TEST_F(PoolTest, MissingImageKeepsItsId) {
  SceneTestDevice device;
  const std::string missing = folder.File("missing.png");
  const int32_t id = pool.Acquire(missing, &device, false, false);
  EXPECT_EQ(id, 100000);
  EXPECT_TRUE(device.uploads.empty());
  pool.Release(id);
  // Nothing is held, so nothing is trimmed: the released entry answers again.
  EXPECT_EQ(pool.Acquire(missing, &device, false, false), id);
  EXPECT_TRUE(device.releases.empty());
}

TEST_F(PoolTest, LooksFallBackToFocusThenPlain) {
  struct Case {
    std::vector<std::string> files;  // besides the plain image
    bool focus, down;
    uint32_t width;  // of the texture handed out
  };
  const Case cases[] = {
      {{}, false, true, 2},
      {{}, true, false, 2},
      {{"-focus"}, false, true, 3},
      {{"-down"}, false, true, 4},
      {{"-down", "-focus"}, false, true, 4},
      {{"-down", "-focus"}, true, false, 3},
      // A focused request never takes the pressed look.
      {{"-down"}, true, false, 2},
      {{"-down", "-focus"}, true, true, 4},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(index);
    const std::string base = "look" + std::to_string(index++);
    const std::string plain = Write(base + ".png", 2);
    for (const std::string& suffix : c.files) Write(base + suffix + ".png", suffix == "-down" ? 4 : 3);
    SceneTestDevice device;
    const int32_t id = pool.Acquire(plain, &device, c.focus, c.down);
    EXPECT_EQ(WidthOf(device, id), c.width);
    pool.DetachFromDevice();
  }
}

TEST_F(PoolTest, FallbackCountsAUseOfThePlainImage) {
  const std::string plain = Write("knob.png", 2);
  SceneTestDevice device;
  const int32_t down = pool.Acquire(plain, &device, false, true);
  const int32_t id = pool.Acquire(plain, &device, false, false);
  EXPECT_EQ(down, id);
  EXPECT_EQ(pool.GetEntryCount(), 1u);
  pool.Release(id);
  EXPECT_TRUE(device.releases.empty());
  pool.Release(down);
  EXPECT_EQ(device.releases, std::vector<int>{id});
}

TEST_F(PoolTest, ReleaseHookForgetsTheDevice) {
  const std::string plain = Write("slider.png", 2);
  const std::string focus = Write("slider-focus.png", 3);
  auto* device = new SceneTestDevice();
  std::vector<int> dropped;
  device->releaseLog = &dropped;
  const int32_t first = pool.Acquire(plain, device, false, false);
  const int32_t second = pool.Acquire(plain, device, true, false);
  pool.Acquire(folder.File("none.png"), device, false, false);
  EXPECT_EQ(pool.GetTotalBytes(), 8 + 12);
  // The device going away runs the hook: its textures are dropped while it still exists.
  delete device;
  // The missing image's entry has no texture; whether it is dropped too depends on the key order.
  EXPECT_NE(std::find(dropped.begin(), dropped.end(), first), dropped.end());
  EXPECT_NE(std::find(dropped.begin(), dropped.end(), second), dropped.end());
  EXPECT_EQ(pool.GetDevice(), nullptr);
  EXPECT_EQ(pool.GetTotalBytes(), 0);

  SceneTestDevice other;
  const int32_t again = pool.Acquire(plain, &other, false, false);
  EXPECT_GT(again, second);
  EXPECT_EQ(pool.GetDevice(), &other);
  EXPECT_EQ(other.uploads, std::vector<int>{again});
  // An element that still holds an old id gives it back harmlessly.
  pool.Release(first);
  EXPECT_TRUE(other.releases.empty());
}
