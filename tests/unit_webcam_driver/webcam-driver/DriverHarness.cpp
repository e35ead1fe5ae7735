#include "tests/unit_webcam_driver/webcam-driver/DriverHarness.h"

#include <cstring>

#include "platform/dl/DynamicLibrary.h"
#include "platform/ks/KsPool.h"
#include "platform/registry/WideText.h"
#include "platform/scm/ServiceDatabase.h"
#include "platform/sync/Events.h"
#include "platform/sync/Sections.h"
#include "unit_webcam_driver/protocol/VistaroProtocol.h"
#include "unit_webcam_driver/protocol/WireFields.h"
#include "unit_webcam_driver/webcam-driver/DriverDescriptors.h"
#include "unit_webcam_driver/webcam-driver/ServiceAccess.h"
#include "unit_webcam_driver/webcam-driver/VideoRanges.h"
#include "unit_webcam_driver/webcam-driver/VistaroHostConfig.h"

namespace lumora::driver::testing {

void InstallServiceRecord(const std::string& inExecutable) {
  platform::scm::ServiceRecord record;
  record.mName = kServiceName;
  const std::string program = inExecutable.empty() ? platform::dl::ExecutablePath() : inExecutable;
  record.mConfig.mBinaryPathName = platform::registry::ToUtf16("\"" + program + "\" --service");
  record.mConfig.mDisplayName = u"Lumora Vistaro Service";
  ASSERT_EQ(0u, platform::scm::ServiceDatabase::Save(record));
}

std::u16string OwnImageName() {
  const std::string path = platform::dl::ExecutablePath();
  return platform::registry::ToUtf16(path.substr(path.rfind('/') + 1));
}

ScriptedService::ScriptedService(KsHost& ioHost) {
  NTSTATUS status = 0;
  mOpening = KsClient::Adopt(ioHost.ConnectLoopback(), &status);
  EXPECT_TRUE(mOpening != nullptr) << std::hex << status;
}

NTSTATUS ScriptedService::Set(uint32_t inId, const std::vector<uint8_t>& inPayload, ULONG* outReturned) {
  KSPROPERTY property{};
  property.Set = VistaroPropertySet;
  property.Id = inId;
  property.Flags = KSPROPERTY_TYPE_SET;
  std::vector<uint8_t> data = inPayload;
  ULONG returned = 0;
  NTSTATUS status = mOpening->Property(&property, sizeof property, data.empty() ? nullptr : data.data(),
                                       ULONG(data.size()), &returned);
  if (outReturned != nullptr) *outReturned = returned;
  return status;
}

NTSTATUS ScriptedService::Get(uint32_t inId, void* outData, ULONG inLength, ULONG* outReturned) {
  KSPROPERTY property{};
  property.Set = VistaroPropertySet;
  property.Id = inId;
  property.Flags = KSPROPERTY_TYPE_GET;
  ULONG returned = 0;
  NTSTATUS status = mOpening->Property(&property, sizeof property, outData, inLength, &returned);
  if (outReturned != nullptr) *outReturned = returned;
  return status;
}

NTSTATUS ScriptedService::SetFormatLists(const ApplicationFormatLists& inLists) {
  std::vector<uint8_t> bytes;
  NTSTATUS status = EncodePayload(inLists, bytes);
  return NT_SUCCESS(status) ? Set(VISTARO_PROPERTY_FORMAT_LISTS, bytes) : status;
}

NTSTATUS ScriptedService::SetMaxResolution(int32_t inWidth, int32_t inHeight) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &inWidth, 4);
  std::memcpy(bytes.data() + 4, &inHeight, 4);
  return Set(VISTARO_PROPERTY_MAX_RESOLUTION, bytes);
}

NTSTATUS ScriptedService::SendRecord(const ClientEntry& inEntry, int64_t inPictureNumber, FrameToken inToken,
                                     const std::u16string& inSectionName) {
  StreamSourceRecord record;
  record.mEntry = inEntry;
  record.mPictureNumber = inPictureNumber;
  record.mToken = inToken;
  record.mSectionName = inSectionName;
  std::vector<uint8_t> bytes;
  NTSTATUS status = EncodePayload(record, bytes);
  return NT_SUCCESS(status) ? Set(VISTARO_PROPERTY_STREAM_SOURCE, bytes) : status;
}

int32_t ScriptedService::ChangeCount() {
  int32_t value = -1;
  ULONG returned = 0;
  Get(VISTARO_PROPERTY_CLIENT_LIST_CHANGE_COUNT, &value, sizeof value, &returned);
  return value;
}

FrameToken ScriptedService::ReturnedToken() {
  FrameToken value = -1;
  ULONG returned = 0;
  Get(VISTARO_PROPERTY_RETURNED_TOKEN, &value, sizeof value, &returned);
  return value;
}

std::vector<FrameToken> ScriptedService::DrainTokens() {
  std::vector<FrameToken> tokens;
  for (FrameToken token = ReturnedToken(); token >= 0 && tokens.size() < 1000; token = ReturnedToken()) {
    tokens.push_back(token);
  }
  return tokens;
}

bool ScriptedService::ReadClientList(ClientList& outList) {
  ULONG size = 0;
  if (Get(VISTARO_PROPERTY_CLIENT_LIST, nullptr, 0, &size) != STATUS_BUFFER_OVERFLOW || size == 0) return false;
  std::vector<uint8_t> bytes(size);
  ULONG returned = 0;
  if (Get(VISTARO_PROPERTY_CLIENT_LIST, bytes.data(), size, &returned) != STATUS_SUCCESS) return false;
  ClientList list;
  if (DecodePayload(list, bytes.data(), returned) != STATUS_SUCCESS) return false;
  outList = std::move(list);
  return true;
}

void ScriptedService::EnableEvents() {
  ASSERT_EQ(0u, platform::sync::CreateEvent(mClientListChanged, platform::sync::EventReset::Auto, false));
  ASSERT_EQ(0u, platform::sync::CreateEvent(mTokensAvailable, platform::sync::EventReset::Auto, false));
  KSEVENT event{};
  event.Set = VistaroEventSet;
  event.Flags = KSEVENT_TYPE_ENABLE;
  event.Id = VISTARO_EVENT_CLIENT_LIST_CHANGED;
  ASSERT_EQ(STATUS_SUCCESS, mOpening->EnableEvent(event, mClientListChanged, 1));
  event.Id = VISTARO_EVENT_TOKENS_AVAILABLE;
  ASSERT_EQ(STATUS_SUCCESS, mOpening->EnableEvent(event, mTokensAvailable, 2));
}

FrameBuffer::FrameBuffer(int inIndex, uint32_t inImageSize, uint64_t inSectionSize) : mIndex(inIndex) {
  const uint64_t size = inSectionSize != 0 ? inSectionSize : uint64_t(inImageSize) + 4;
  char name[64];
  std::snprintf(name, sizeof name, "Global\\000_VistaroOutput%02dGlobal", inIndex);
  EXPECT_EQ(0u, platform::sync::CreateSection(mSection, name, size));
  EXPECT_EQ(0u, mView.Map(mSection, platform::sync::SectionAccess::ReadWrite));
  if (size >= 4) SetCount(inImageSize);
}

std::u16string FrameBuffer::KernelName() const {
  char name[64];
  std::snprintf(name, sizeof name, "\\BaseNamedObjects\\000_VistaroOutput%02dGlobal", mIndex);
  return platform::registry::ToUtf16(name);
}

void FrameBuffer::SetCount(uint32_t inCount) { std::memcpy(mView.Data(), &inCount, 4); }

void DriverTest::SetUp() {
  InstallServiceRecord();
  KsHostConfig config = VistaroHostConfig();
  config.clock = [] { return kClockTime; };
  mHost = std::make_unique<KsHost>(config);
  ASSERT_EQ(STATUS_SUCCESS, mHost->Load(&DriverEntry));
}

void DriverTest::TearDown() {
  mHost.reset();
  EXPECT_EQ(0, PoolOutstandingTotal());
  ClearPoolFailures();
  SetRoutineLookupFails(false);
}

std::unique_ptr<KsCamera> DriverTest::OpenCamera() {
  NTSTATUS status = 0;
  auto opening = KsClient::Adopt(mHost->ConnectLoopback(), &status);
  EXPECT_TRUE(opening != nullptr) << std::hex << status;
  return opening ? KsCamera::Adopt(std::move(opening)) : nullptr;
}

std::vector<KS_DATARANGE_VIDEO> DriverTest::RangesOf(KsCamera& ioCamera) {
  ULONG pinFactory = 99;
  EXPECT_EQ(STATUS_SUCCESS, ioCamera.FindCapturePin(pinFactory));
  std::vector<KS_DATARANGE_VIDEO> ranges;
  EXPECT_EQ(STATUS_SUCCESS, ioCamera.VideoRanges(pinFactory, ranges));
  return ranges;
}

std::unique_ptr<KsCameraPin> DriverTest::RunPin(KsCamera& ioCamera, const KS_DATARANGE_VIDEO& inRange,
                                                bool inWithClock, uint32_t inBuffers) {
  std::unique_ptr<KsCameraPin> pin;
  const KS_DATAFORMAT_VIDEOINFOHEADER format = MakeVideoFormat(inRange, 0);
  EXPECT_EQ(STATUS_SUCCESS, ioCamera.CreatePin(0, format.DataFormat, inWithClock, inBuffers, pin));
  if (!pin) return nullptr;
  EXPECT_EQ(STATUS_SUCCESS, pin->SetState(KSSTATE_RUN));
  EXPECT_EQ(STATUS_SUCCESS, pin->QueueAll());
  return pin;
}

KS_DATARANGE_VIDEO Range(int32_t inWidth, int32_t inHeight, uint16_t inBitCount, uint32_t inCompression,
                         const GUID& inSubtype) {
  return MakeVideoRange(inWidth, inHeight, inBitCount, inCompression, 30, 10, 30, inSubtype);
}

ApplicationFormatList List(const std::u16string& inName, const std::vector<KS_DATARANGE_VIDEO>& inRanges) {
  ApplicationFormatList list;
  list.SetName(inName);
  for (const auto& range : inRanges) list.AddRange(range);
  return list;
}

}  // namespace lumora::driver::testing
