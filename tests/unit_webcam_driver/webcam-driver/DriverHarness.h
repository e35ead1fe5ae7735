// The virtual camera's driver in an in-process host, with a scripted service (the private
// property and event sets over its own opening) and scripted applications (cameras over
// loopback openings), and the service's frame sections written by hand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ks/KsCamera.h"
#include "platform/ks/KsClient.h"
#include "platform/ks/KsHost.h"
#include "platform/sync/Handle.h"
#include "platform/sync/SectionView.h"
#include "tests/support/ScopedMachineRoot.h"
#include "unit_webcam_driver/protocol/ApplicationFormatLists.h"
#include "unit_webcam_driver/protocol/ClientList.h"
#include "unit_webcam_driver/protocol/StreamSourceRecord.h"

namespace lumora::driver::testing {

using namespace platform::ks;

// The clock the host gives pins whose client supplies one.
inline constexpr LONGLONG kClockTime = 123450000;

// Installs the service's record naming inExecutable (default: this test program).
void InstallServiceRecord(const std::string& inExecutable = {});

// This program's file name (what the driver matches format lists against).
std::u16string OwnImageName();

// One opening through which the test plays the service.
class ScriptedService {
public:
  explicit ScriptedService(KsHost& ioHost);

  NTSTATUS Set(uint32_t inId, const std::vector<uint8_t>& inPayload, ULONG* outReturned = nullptr);
  NTSTATUS Get(uint32_t inId, void* outData, ULONG inLength, ULONG* outReturned);

  NTSTATUS SetFormatLists(const ApplicationFormatLists& inLists);
  NTSTATUS SetMaxResolution(int32_t inWidth, int32_t inHeight);
  NTSTATUS SendRecord(const ClientEntry& inEntry, int64_t inPictureNumber, FrameToken inToken,
                      const std::u16string& inSectionName);
  // -1 when the read fails.
  int32_t ChangeCount();
  FrameToken ReturnedToken();
  std::vector<FrameToken> DrainTokens();
  // The list as read with a size query first; false when a read or the decode fails.
  bool ReadClientList(ClientList& outList);

  // Enables both events into auto-reset events of the test.
  void EnableEvents();
  platform::sync::Handle mClientListChanged;
  platform::sync::Handle mTokensAvailable;

  KsClient& Opening() { return *mOpening; }

private:
  std::unique_ptr<KsClient> mOpening;
};

// One of the service's frame sections under its global name, holding an image byte count and the
// pixels as the service lays them out (top-down rows).
class FrameBuffer {
public:
  // inIndex is the buffer's two-digit number; the section holds inSectionSize bytes (default:
  // the image plus the count word).
  FrameBuffer(int inIndex, uint32_t inImageSize, uint64_t inSectionSize = 0);
  std::u16string KernelName() const;
  uint8_t* Pixels() { return static_cast<uint8_t*>(mView.Data()) + 4; }
  void SetCount(uint32_t inCount);

private:
  int mIndex;
  platform::sync::Handle mSection;
  platform::sync::SectionView mView;
};

// The driver loaded in a host of its own, on a root of its own, with the service's record naming
// this program.
class DriverTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<KsCamera> OpenCamera();
  // The ranges the camera's capture pin offers.
  std::vector<KS_DATARANGE_VIDEO> RangesOf(KsCamera& ioCamera);
  // Creates a pin with a range's format and runs it with every buffer queued.
  std::unique_ptr<KsCameraPin> RunPin(KsCamera& ioCamera, const KS_DATARANGE_VIDEO& inRange, bool inWithClock,
                                      uint32_t inBuffers = 4);

  vek::testing::ScopedMachineRoot mRoot;
  std::unique_ptr<KsHost> mHost;
};

// A range built the way the service builds them.
KS_DATARANGE_VIDEO Range(int32_t inWidth, int32_t inHeight, uint16_t inBitCount, uint32_t inCompression,
                         const GUID& inSubtype);
ApplicationFormatList List(const std::u16string& inName, const std::vector<KS_DATARANGE_VIDEO>& inRanges);

}  // namespace lumora::driver::testing
