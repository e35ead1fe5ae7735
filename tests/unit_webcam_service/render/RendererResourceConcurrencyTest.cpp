#include "unit_webcam_service/render/Gfx3D.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

class CountingResource : public lumora::RendererResource {
public:
  explicit CountingResource(std::atomic<int>& ioDestroyed) : mDestroyed(ioDestroyed) {}
  ~CountingResource() override { ++mDestroyed; }

private:
  std::atomic<int>& mDestroyed;
};

}  // namespace

TEST(RendererResourceConcurrencyTest, ReleasesFromTwoThreadsWhileTheOwnerRegisters) {
  std::atomic<int> destroyed{0};
  std::unique_ptr<lumora::CPU3D> device(lumora::CPU3D::Create(8));
  std::vector<lumora::RendererResource*> resources;
  for (int i = 0; i < 200; ++i) resources.push_back(new CountingResource(destroyed));
  for (int i = 0; i < 100; ++i) device->RegisterResource(resources[i]);
  std::thread a([&] {
    for (int i = 0; i < 100; i += 2) device->ReleaseResource(resources[i]);
  });
  std::thread b([&] {
    for (int i = 1; i < 100; i += 2) device->ReleaseResource(resources[i]);
  });
  for (int i = 100; i < 200; ++i) device->RegisterResource(resources[i]);
  a.join();
  b.join();
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(device->GetPendingCount(), 100u);
  for (int i = 100; i < 200; ++i) device->ReleaseResource(resources[i]);
  EXPECT_EQ(destroyed.load(), 100);
  device.reset();
  EXPECT_EQ(destroyed.load(), 200);
}
