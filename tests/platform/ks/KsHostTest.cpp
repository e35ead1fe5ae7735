#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <csignal>
#include <thread>

#include "platform/devices/DeviceRecords.h"
#include "platform/dl/DynamicLibrary.h"
#include "platform/ks/KsClient.h"
#include "platform/ks/KsHost.h"
#include "platform/sync/Events.h"
#include "platform/sync/Sections.h"
#include "platform/ks/KsWire.h"
#include "platform/sync/SyncCodes.h"
#include "platform/sync/Waits.h"
#include "platform/machine/MachineRoot.h"
#include "tests/platform/ks/ToyDriver.h"
#include "tests/platform/ks/ToyHost.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedMachineRoot.h"

using namespace platform::ks;
using platform::sync::Handle;

#if defined(__SANITIZE_THREAD__)
// Driver handlers run under their filter's control mutex and take the device mutex, while walks
// take the device mutex and then control mutexes: the framework's own lock order, which the
// deadlock detector reports as a cycle. Data races are still reported.
extern "C" const char* __tsan_default_options() { return "detect_deadlocks=0"; }
#endif

namespace {

using toy::NothingOpen;
using toy::WaitUntil;

KSPROPERTY Request(ULONG inId, ULONG inFlags, const GUID& inSet = toy::kToyPropertySet) {
  KSPROPERTY property{};
  property.Set = inSet;
  property.Id = inId;
  property.Flags = inFlags;
  return property;
}

// A forked opener starts before the host listens: it connects once the socket is there.
std::unique_ptr<KsClient> ConnectWhenReady(const std::string& inSocket) {
  std::unique_ptr<KsClient> client;
  for (int i = 0; i < 2500 && !client; ++i) {
    client = KsClient::Connect(inSocket);
    if (!client) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return client;
}

class KsHostTest : public ::testing::Test {
protected:
  void SetUp() override {
    toy::Seen().Reset();
    ClearPoolFailures();
    SetRoutineLookupFails(false);
    KsHostConfig config;
    config.name = "toy";
    config.friendlyName = "Toy Camera";
    config.devicePath = "\\\\?\\root#image#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
    config.clsid = MakeGuid("778ABFB2-E87B-48A2-8D33-675150FCF8A2");
    config.clock = [this] { return mClockTime.load(); };
    mHost = std::make_unique<KsHost>(config);
    ASSERT_EQ(STATUS_SUCCESS, mHost->Load(toy::DriverEntry));
  }

  void TearDown() override {
    mHost.reset();
    EXPECT_EQ(0, PoolOutstandingTotal()) << "pool memory left after the device went";
  }

  std::unique_ptr<KsClient> OpenLoopback() {
    NTSTATUS status = 0;
    auto client = KsClient::Adopt(mHost->ConnectLoopback(), &status);
    EXPECT_EQ(STATUS_SUCCESS, status);
    return client;
  }

  // A pin in RUN with buffers queued; returns the pin.
  uint32_t RunningPin(KsClient& ioClient, std::vector<KsStreamBuffer>& outBuffers, int inBuffers, bool inClock = false) {
    KS_DATAFORMAT_VIDEOINFOHEADER format = toy::MakeFormat();
    KsPinInfo pin;
    EXPECT_EQ(STATUS_SUCCESS, ioClient.CreatePin(0, &format.DataFormat, inClock, pin));
    EXPECT_EQ(STATUS_SUCCESS, ioClient.SetPinState(pin.pin, KSSTATE_RUN));
    for (int i = 0; i < inBuffers; ++i) {
      KsStreamBuffer buffer;
      EXPECT_EQ(0, buffer.Create(toy::kImageSize));
      uint8_t header[128] = {};
      EXPECT_EQ(STATUS_SUCCESS, ioClient.QueueBuffer(pin.pin, 100 + i, buffer, toy::kImageSize, header, sizeof header));
      outBuffers.push_back(std::move(buffer));
    }
    return pin.pin;
  }

  std::atomic<LONGLONG> mClockTime{123456789};
  std::unique_ptr<KsHost> mHost;
};

TEST_F(KsHostTest, PropertySizeQueriesAndDirections) {
  auto client = OpenLoopback();
  ASSERT_TRUE(client);
  KSPROPERTY get = Request(toy::kPropertyValue, KSPROPERTY_TYPE_GET);
  KSPROPERTY set = Request(toy::kPropertyValue, KSPROPERTY_TYPE_SET);

  // A zero-length get is the size query: overflow with the size.
  ULONG returned = 0;
  EXPECT_EQ(STATUS_BUFFER_OVERFLOW, client->Property(&get, sizeof get, nullptr, 0, &returned));
  EXPECT_EQ(4u, returned);

  int32_t value = 42;
  ASSERT_EQ(STATUS_SUCCESS, client->Property(&set, sizeof set, &value, sizeof value, &returned));
  int32_t read = -1;
  ASSERT_EQ(STATUS_SUCCESS, client->Property(&get, sizeof get, &read, sizeof read, &returned));
  EXPECT_EQ(42, read);
  EXPECT_EQ(4u, returned);

  // A failed get leaves the caller's buffer as it was.
  struct Case {
    KSPROPERTY property;
    NTSTATUS status;
  };
  const Case failures[] = {
      {Request(toy::kPropertyValue, KSPROPERTY_TYPE_GET, toy::kToyEventSet), STATUS_PROPSET_NOT_FOUND},
      {Request(99, KSPROPERTY_TYPE_GET), STATUS_NOT_FOUND},
      {Request(toy::kPropertySetOnly, KSPROPERTY_TYPE_GET), STATUS_INVALID_DEVICE_REQUEST},
      {Request(toy::kPropertyValue, 0), STATUS_INVALID_PARAMETER},
  };
  for (const Case& failure : failures) {
    int32_t untouched = -1;
    EXPECT_EQ(failure.status, client->Property(&failure.property, sizeof(KSPROPERTY), &untouched, sizeof untouched,
                                               &returned));
    EXPECT_EQ(-1, untouched);
  }

  // Basic support reports the item's directions.
  KSPROPERTY support = Request(toy::kPropertyValue, KSPROPERTY_TYPE_BASICSUPPORT);
  ULONG access = 0;
  ASSERT_EQ(STATUS_SUCCESS, client->Property(&support, sizeof support, &access, sizeof access, &returned));
  EXPECT_EQ(KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET, access);

  // A property shorter than a KSPROPERTY is refused by the client before it travels.
  EXPECT_EQ(STATUS_INVALID_PARAMETER, client->Property(&get, 8, &read, sizeof read, &returned));
}

TEST_F(KsHostTest, HandlersSeeTheRequestingProcess) {
  auto client = OpenLoopback();
  ASSERT_TRUE(client);
  KSPROPERTY id = Request(toy::kPropertyCallerId, KSPROPERTY_TYPE_GET);
  int64_t pid = 0;
  ULONG returned = 0;
  ASSERT_EQ(STATUS_SUCCESS, client->Property(&id, sizeof id, &pid, sizeof pid, &returned));
  EXPECT_EQ(getpid(), pid);

  KSPROPERTY name = Request(toy::kPropertyCallerName, KSPROPERTY_TYPE_GET);
  ASSERT_EQ(STATUS_BUFFER_OVERFLOW, client->Property(&name, sizeof name, nullptr, 0, &returned));
  std::u16string text(returned / 2, u'\0');
  ASSERT_EQ(STATUS_SUCCESS, client->Property(&name, sizeof name, text.data(), returned, &returned));
  std::string exe = platform::dl::ExecutablePath();
  std::string base = exe.substr(exe.rfind('/') + 1);
  EXPECT_EQ(std::u16string(base.begin(), base.end()), text);

  SetRoutineLookupFails(true);
  EXPECT_EQ(STATUS_NOT_IMPLEMENTED, client->Property(&id, sizeof id, &pid, sizeof pid, &returned));
}

TEST_F(KsHostTest, PinFactoryAnswersTheStandardPinProperties) {
  auto client = OpenLoopback();
  ASSERT_TRUE(client);
  KSPROPERTY count = Request(KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET, KSPROPSETID_Pin);
  ULONG factories = 0, returned = 0;
  ASSERT_EQ(STATUS_SUCCESS, client->Property(&count, sizeof count, &factories, sizeof factories, &returned));
  EXPECT_EQ(1u, factories);

  KSP_PIN ranges{Request(KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET, KSPROPSETID_Pin), 0, 0};
  ASSERT_EQ(STATUS_BUFFER_OVERFLOW, client->Property(&ranges.Property, sizeof ranges, nullptr, 0, &returned));
  ASSERT_EQ(sizeof(KSMULTIPLE_ITEM) + sizeof(KS_DATARANGE_VIDEO), returned);
  std::vector<uint64_t> answer(returned / 8 + 1);
  ASSERT_EQ(STATUS_SUCCESS, client->Property(&ranges.Property, sizeof ranges, answer.data(), returned, &returned));
  auto* item = reinterpret_cast<KSMULTIPLE_ITEM*>(answer.data());
  EXPECT_EQ(1u, item->Count);
  auto* range = reinterpret_cast<KS_DATARANGE_VIDEO*>(item + 1);
  EXPECT_EQ(MEDIASUBTYPE_RGB24, range->DataRange.SubFormat);
  EXPECT_EQ(toy::kWidth, range->VideoInfoHeader.bmiHeader.biWidth);

  // Intersection: the caller's ranges follow the request; the driver's handler answers.
  struct {
    KSP_PIN pin;
    KSMULTIPLE_ITEM items;
    KS_DATARANGE_VIDEO range;
  } intersect{};
  intersect.pin = {Request(KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET, KSPROPSETID_Pin), 0, 0};
  intersect.items = {sizeof(KSMULTIPLE_ITEM) + sizeof(KS_DATARANGE_VIDEO), 1};
  intersect.range = *range;
  ASSERT_EQ(STATUS_BUFFER_OVERFLOW, client->Property(&intersect.pin.Property, sizeof intersect, nullptr, 0, &returned));
  ASSERT_EQ(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER), returned);
  KS_DATAFORMAT_VIDEOINFOHEADER chosen{};
  EXPECT_EQ(STATUS_BUFFER_TOO_SMALL, client->Property(&intersect.pin.Property, sizeof intersect, &chosen, 64, &returned));
  ASSERT_EQ(STATUS_SUCCESS,
            client->Property(&intersect.pin.Property, sizeof intersect, &chosen, sizeof chosen, &returned));
  EXPECT_EQ(sizeof chosen, chosen.DataFormat.FormatSize);
  EXPECT_EQ(toy::kImageSize, chosen.VideoInfoHeader.bmiHeader.biSizeImage);
  intersect.range.DataRange.SubFormat = MEDIASUBTYPE_NV12;  // no own range of that kind
  EXPECT_EQ(STATUS_NO_MATCH,
            client->Property(&intersect.pin.Property, sizeof intersect, &chosen, sizeof chosen, &returned));
  intersect.items.Size = 4000;  // claims more than it carries
  EXPECT_EQ(STATUS_INVALID_PARAMETER,
            client->Property(&intersect.pin.Property, sizeof intersect, &chosen, sizeof chosen, &returned));

  KSP_PIN badPin{Request(KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET, KSPROPSETID_Pin), 5, 0};
  EXPECT_EQ(STATUS_INVALID_PARAMETER, client->Property(&badPin.Property, sizeof badPin, nullptr, 0, &returned));
}

TEST_F(KsHostTest, PinCreationIsValidatedAndStatesWalkOneStepAtATime) {
  auto client = OpenLoopback();
  ASSERT_TRUE(client);
  KS_DATAFORMAT_VIDEOINFOHEADER other = toy::MakeFormat(true);
  KsPinInfo pin;
  EXPECT_EQ(STATUS_NO_MATCH, client->CreatePin(0, &other.DataFormat, false, pin));
  KS_DATAFORMAT_VIDEOINFOHEADER format = toy::MakeFormat();
  EXPECT_EQ(STATUS_INVALID_PARAMETER, client->CreatePin(3, &format.DataFormat, false, pin));
  KS_DATAFORMAT_VIDEOINFOHEADER wrongWidth = toy::MakeFormat();
  wrongWidth.VideoInfoHeader.bmiHeader.biWidth = 65;
  EXPECT_EQ(STATUS_NO_MATCH, client->CreatePin(0, &wrongWidth.DataFormat, false, pin));  // the driver refused
  EXPECT_EQ(0, mHost->Counters().pins);

  ASSERT_EQ(STATUS_SUCCESS, client->CreatePin(0, &format.DataFormat, true, pin));
  EXPECT_EQ(128u, pin.streamHeaderSize);
  EXPECT_EQ(2u, pin.frames);
  EXPECT_EQ(toy::kImageSize, pin.frameSize);  // the driver's private framing copy
  KsPinInfo second;
  EXPECT_EQ(STATUS_UNSUCCESSFUL, client->CreatePin(0, &format.DataFormat, false, second));  // one instance

  ASSERT_EQ(STATUS_SUCCESS, client->SetPinState(pin.pin, KSSTATE_RUN));
  ASSERT_EQ(STATUS_SUCCESS, client->SetPinState(pin.pin, KSSTATE_PAUSE));
  ASSERT_EQ(STATUS_SUCCESS, client->SetPinState(pin.pin, KSSTATE_STOP));
  EXPECT_EQ(STATUS_INVALID_HANDLE, client->SetPinState(pin.pin + 7, KSSTATE_RUN));
  EXPECT_EQ(STATUS_INVALID_PARAMETER, client->SetPinState(pin.pin, static_cast<KSSTATE>(9)));
  {
    std::lock_guard lock(toy::Seen().mutex);
    std::vector<std::string> expected = {"STOP>ACQUIRE", "ACQUIRE>PAUSE", "PAUSE>RUN",
                                         "RUN>PAUSE",    "PAUSE>ACQUIRE", "ACQUIRE>STOP"};
    EXPECT_EQ(expected, toy::Seen().transitions);
    EXPECT_TRUE(toy::Seen().clockSeen);
  }
  EXPECT_EQ(STATUS_SUCCESS, client->ClosePin(pin.pin));
  EXPECT_EQ(0, mHost->Counters().pins);
  EXPECT_EQ(0, PoolOutstanding(toy::kTagPin));
  EXPECT_EQ(0, PoolOutstanding(toy::kTagEdit));
}

TEST_F(KsHostTest, QueuedBuffersAreFilledAndCompletedInOrder) {
  auto client = OpenLoopback();
  ASSERT_TRUE(client);
  std::vector<KsStreamBuffer> buffers;
  uint32_t pin = RunningPin(*client, buffers, 3, true);
  KSPROPERTY process = Request(toy::kPropertyProcess, KSPROPERTY_TYPE_SET);
  ULONG returned = 0;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(STATUS_SUCCESS, client->Property(&process, sizeof process, nullptr, 0, &returned));
    KsCompletion done;
    ASSERT_TRUE(client->WaitCompletion(done, 5000));
    EXPECT_EQ(pin, done.pin);
    EXPECT_EQ(uint64_t(100 + round), done.buffer);
    EXPECT_EQ(STATUS_SUCCESS, done.status);
    EXPECT_EQ(toy::kImageSize, done.bytesUsed);
    ASSERT_EQ(128u, done.header.size());
    KSSTREAM_HEADER header;
    KS_FRAME_INFO info;
    std::memcpy(&header, done.header.data(), sizeof header);
    std::memcpy(&info, done.header.data() + sizeof header, sizeof info);
    EXPECT_EQ(toy::kImageSize, header.DataUsed);
    EXPECT_EQ(123456789, header.PresentationTime.Time);  // the injected clock
    EXPECT_EQ(0x110u, header.OptionsFlags);
    EXPECT_EQ(round + 1, info.PictureNumber);
    // The pixels went into the opener's own memory.
    const uint8_t* bytes = buffers[round].Data();
    EXPECT_EQ(1, bytes[0]);
    EXPECT_EQ(static_cast<uint8_t>(5 * 7 + 1), bytes[5]);
  }
  EXPECT_EQ(1, mHost->Counters().queuedBuffers);
  // Stopping hands back what is still queued, cancelled and empty.
  ASSERT_EQ(STATUS_SUCCESS, client->SetPinState(pin, KSSTATE_STOP));
  KsCompletion cancelled;
  ASSERT_TRUE(client->WaitCompletion(cancelled, 5000));
  EXPECT_EQ(102u, cancelled.buffer);
  EXPECT_EQ(0u, cancelled.bytesUsed);
  EXPECT_FALSE(NT_SUCCESS(cancelled.status));
  EXPECT_EQ(0, mHost->Counters().queuedBuffers);

  // No buffers queue on a stopped pin, nor with a header of another size.
  KsStreamBuffer buffer;
  ASSERT_EQ(0, buffer.Create(toy::kImageSize));
  uint8_t header[128] = {};
  EXPECT_EQ(STATUS_INVALID_DEVICE_STATE, client->QueueBuffer(pin, 7, buffer, toy::kImageSize, header, sizeof header));
  EXPECT_EQ(STATUS_INVALID_PARAMETER, client->QueueBuffer(pin, 7, buffer, toy::kImageSize, header, 64));
}

TEST_F(KsHostTest, ProcessingIsCoalescedNeverConcurrentAndOnlyInRun) {
  auto client = OpenLoopback();
  ASSERT_TRUE(client);
  KS_DATAFORMAT_VIDEOINFOHEADER format = toy::MakeFormat();
  KsPinInfo pin;
  ASSERT_EQ(STATUS_SUCCESS, client->CreatePin(0, &format.DataFormat, false, pin));
  KSPROPERTY process = Request(toy::kPropertyProcess, KSPROPERTY_TYPE_SET);
  ULONG returned = 0;
  ASSERT_EQ(STATUS_SUCCESS, client->Property(&process, sizeof process, nullptr, 0, &returned));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(0, toy::Seen().processCalls.load()) << "processed while stopped";

  ASSERT_EQ(STATUS_SUCCESS, client->SetPinState(pin.pin, KSSTATE_RUN));
  // One call runs and is held; the 100 requests made meanwhile fold into exactly one more call.
  toy::Seen().holdProcessing = true;
  ASSERT_EQ(STATUS_SUCCESS, client->Property(&process, sizeof process, nullptr, 0, &returned));
  ASSERT_TRUE(WaitUntil([] { return toy::Seen().processing.load() == 1; }, 30000));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) client->Property(&process, sizeof process, nullptr, 0, nullptr);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(1, toy::Seen().processCalls.load());
  toy::Seen().holdProcessing = false;
  ASSERT_TRUE(WaitUntil([] { return toy::Seen().processCalls.load() >= 2 && toy::Seen().processing == 0; }, 30000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room for any call too many
  EXPECT_FALSE(toy::Seen().overlapped.load());
  EXPECT_EQ(2, toy::Seen().processCalls.load());
  EXPECT_EQ(2, mHost->Counters().processCalls);
}

TEST_F(KsHostTest, ProcessingAskedForByAnotherOpeningIsDoneOnceAndNeverHoldsItsRequestsUp) {
  auto streaming = OpenLoopback();
  auto asking = OpenLoopback();
  ASSERT_TRUE(streaming && asking);
  std::vector<KsStreamBuffer> buffers;
  const uint32_t pin = RunningPin(*streaming, buffers, 3);
  KSPROPERTY process = Request(toy::kPropertyProcess, KSPROPERTY_TYPE_SET);
  // The other opening's request fills the streaming opening's buffer.
  ASSERT_EQ(STATUS_SUCCESS, asking->Property(&process, sizeof process, nullptr, 0, nullptr));
  KsCompletion done;
  ASSERT_TRUE(streaming->WaitCompletion(done, 5000));
  EXPECT_EQ(pin, done.pin);
  EXPECT_EQ(100u, done.buffer);
  EXPECT_EQ(toy::kImageSize, done.bytesUsed);
  EXPECT_EQ(1, buffers[0].Data()[0]);
  ASSERT_TRUE(WaitUntil([] { return toy::Seen().processing.load() == 0; }, 30000));
  EXPECT_EQ(1, toy::Seen().processCalls.load());

  // While the filter processes (held), the other opening's requests are answered at once and fold
  // into exactly one more call.
  toy::Seen().holdProcessing = true;
  ASSERT_EQ(STATUS_SUCCESS, streaming->Property(&process, sizeof process, nullptr, 0, nullptr));
  ASSERT_TRUE(WaitUntil([] { return toy::Seen().processing.load() == 1; }, 30000));
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(STATUS_SUCCESS, asking->Property(&process, sizeof process, nullptr, 0, nullptr));
  EXPECT_EQ(1, toy::Seen().processing.load()) << "the requests waited for the held call";
  EXPECT_EQ(2, toy::Seen().processCalls.load());
  toy::Seen().holdProcessing = false;
  for (uint64_t id : {101u, 102u}) {
    ASSERT_TRUE(streaming->WaitCompletion(done, 5000));
    EXPECT_EQ(id, done.buffer);
    EXPECT_EQ(STATUS_SUCCESS, done.status);
  }
  ASSERT_TRUE(WaitUntil([] { return toy::Seen().processing.load() == 0; }, 30000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room for any call too many
  EXPECT_EQ(3, toy::Seen().processCalls.load());
}

TEST_F(KsHostTest, OneOpeningsProcessingUnderWayNeverHoldsUpAnothersFrames) {
  // The service streams to many clients at once: while one client's frame is being copied (here
  // held), another client's frame still reaches it, also when the held one is asked for again.
  auto held = OpenLoopback();
  ASSERT_TRUE(held);
  std::vector<KsStreamBuffer> heldBuffers, otherBuffers;
  const uint32_t heldPin = RunningPin(*held, heldBuffers, 2);
  KSPROPERTY process = Request(toy::kPropertyProcess, KSPROPERTY_TYPE_SET);
  struct Release {
    ~Release() { toy::Seen().releaseHeldCall = true; }  // a failing test does not wait out the hold
  } release;
  toy::Seen().holdNextCall = true;
  ASSERT_EQ(STATUS_SUCCESS, held->Property(&process, sizeof process, nullptr, 0, nullptr));
  ASSERT_TRUE(WaitUntil([] { return toy::Seen().callHeld.load(); }, 30000));

  // Its request asks for processing of every running filter, the held one's included.
  auto other = OpenLoopback();
  ASSERT_TRUE(other);
  const uint32_t otherPin = RunningPin(*other, otherBuffers, 2);
  KsCompletion done;
  for (uint64_t id : {100u, 101u}) {
    ASSERT_EQ(STATUS_SUCCESS, other->Property(&process, sizeof process, nullptr, 0, nullptr));
    ASSERT_TRUE(other->WaitCompletion(done, 5000)) << "the other opening's frame waited for the held call";
    EXPECT_EQ(otherPin, done.pin);
    EXPECT_EQ(id, done.buffer);
    EXPECT_EQ(toy::kImageSize, done.bytesUsed);
  }
  EXPECT_TRUE(toy::Seen().callHeld.load());

  // The held opening's requests made meanwhile are not lost: one more call fills its second buffer.
  toy::Seen().releaseHeldCall = true;
  for (uint64_t id : {100u, 101u}) {
    ASSERT_TRUE(held->WaitCompletion(done, 5000));
    EXPECT_EQ(heldPin, done.pin);
    EXPECT_EQ(id, done.buffer);
    EXPECT_EQ(toy::kImageSize, done.bytesUsed);
  }
}

TEST_F(KsHostTest, EventsAreEnabledAndDisabledByTheirRecord) {
  auto client = OpenLoopback();
  auto other = OpenLoopback();
  ASSERT_TRUE(client && other);
  Handle event;
  ASSERT_EQ(0u, platform::sync::CreateEvent(event, platform::sync::EventReset::Auto, false));
  KSEVENT enable = toy::ValueChangedEvent();
  KSEVENT unknown = enable;
  unknown.Id = 99;
  EXPECT_EQ(STATUS_NOT_FOUND, client->EnableEvent(unknown, event, 1));
  unknown.Set = toy::kToyPropertySet;
  EXPECT_EQ(STATUS_PROPSET_NOT_FOUND, client->EnableEvent(unknown, event, 1));
  EXPECT_EQ(STATUS_BUFFER_TOO_SMALL, client->EnableEvent(enable, event, 1, 16));
  ASSERT_EQ(STATUS_SUCCESS, client->EnableEvent(enable, event, 1));
  EXPECT_EQ(STATUS_INVALID_PARAMETER, client->EnableEvent(enable, event, 1));  // the same record twice
  EXPECT_EQ(1, mHost->Counters().eventEntries);

  // Setting the value from another opening raises the event on every filter.
  KSPROPERTY set = Request(toy::kPropertyValue, KSPROPERTY_TYPE_SET);
  int32_t value = 5;
  ASSERT_EQ(STATUS_SUCCESS, other->Property(&set, sizeof set, &value, sizeof value, nullptr));
  EXPECT_EQ(platform::sync::kWaitObject0, platform::sync::WaitForOne(event, 5000));

  ASSERT_EQ(STATUS_SUCCESS, client->DisableEvent(1));
  EXPECT_EQ(STATUS_UNSUCCESSFUL, client->DisableEvent(1));
  ASSERT_EQ(STATUS_SUCCESS, other->Property(&set, sizeof set, &value, sizeof value, nullptr));
  EXPECT_EQ(platform::sync::kWaitTimeout, platform::sync::WaitForOne(event, 50));
  EXPECT_EQ(0, mHost->Counters().eventEntries);
}

TEST_F(KsHostTest, ClosingTheConnectionFreesEverything) {
  {
    auto client = OpenLoopback();
    ASSERT_TRUE(client);
    std::vector<KsStreamBuffer> buffers;
    RunningPin(*client, buffers, 2, true);
    Handle event;
    ASSERT_EQ(0u, platform::sync::CreateEvent(event, platform::sync::EventReset::Auto, false));
    KSEVENT enable = toy::ValueChangedEvent();
    ASSERT_EQ(STATUS_SUCCESS, client->EnableEvent(enable, event, 9));
    KsHostCounters counters = mHost->Counters();
    EXPECT_EQ(1, counters.filters);
    EXPECT_EQ(1, counters.pins);
    EXPECT_EQ(2, counters.queuedBuffers);
    EXPECT_EQ(1, counters.eventEntries);
  }
  ASSERT_TRUE(WaitUntil([&] { return NothingOpen(*mHost); }));
  std::lock_guard lock(toy::Seen().mutex);
  EXPECT_EQ("ACQUIRE>STOP", toy::Seen().transitions.back()) << "the pin was not walked down to STOP";
}

TEST_F(KsHostTest, DriverAllocationFailureFailsTheOpening) {
  FailPoolAllocation(toy::kTagFilter, 1);
  NTSTATUS status = 0;
  auto client = KsClient::Adopt(mHost->ConnectLoopback(), &status);
  EXPECT_FALSE(client);
  EXPECT_EQ(STATUS_INSUFFICIENT_RESOURCES, status);
  auto next = OpenLoopback();  // the hook fired once
  EXPECT_TRUE(next);
}

// Talks the wire protocol by hand, as a faulty or hostile opener would.
class RawOpener {
public:
  explicit RawOpener(int inFd) : mChannel(inFd) {}
  ~RawOpener() { ::close(mChannel.Fd()); }

  // Sends one request and returns the status of its reply (or 1 when the host hung up).
  NTSTATUS Ask(uint16_t inOp, const std::vector<uint8_t>& inPayload, int inDescriptor = -1,
               std::vector<uint8_t>* outRest = nullptr) {
    if (!mChannel.Send(inOp, ++mId, inPayload, nullptr, inDescriptor)) return 1;
    wire::Header header{};
    std::vector<uint8_t> payload;
    Handle handle;
    int descriptor = -1;
    do {
      if (!mChannel.Receive(header, payload, handle, descriptor)) return 1;
    } while (header.op != wire::kReply);
    int32_t status = 0;
    std::memcpy(&status, payload.data(), sizeof status);
    if (outRest != nullptr) outRest->assign(payload.begin() + 8, payload.end());
    return status;
  }
  wire::Channel& Channel() { return mChannel; }

  // Moves a pin of the opening to inState.
  NTSTATUS SetState(uint32_t inPin, KSSTATE inState) {
    wire::Writer state;
    state.Put(inPin).Put(int32_t{inState});
    return Ask(wire::kPinSetState, state.Bytes());
  }

  // Creates a pin of the toy format on the opening; its id in outPin.
  NTSTATUS CreatePin(uint32_t& outPin) {
    KS_DATAFORMAT_VIDEOINFOHEADER format = toy::MakeFormat();
    wire::Writer create;
    create.Put(uint32_t{0}).Put(uint32_t{0}).PutBytes(&format, sizeof format);
    std::vector<uint8_t> pinInfo;
    const NTSTATUS status = Ask(wire::kPinCreate, create.Bytes(), -1, &pinInfo);
    if (status == STATUS_SUCCESS) std::memcpy(&outPin, pinInfo.data(), sizeof outPin);
    return status;
  }

private:
  wire::Channel mChannel;
  uint32_t mId = 0;
};

TEST_F(KsHostTest, AnOpenerThatStopsReadingNeverHoldsUpAnotherOpeningsRequests) {
  // A message deadline that does not end the stalled opening while the test runs.
  mHost.reset();
  KsHostConfig config;
  config.name = "toy";
  config.messageDeadlineMs = 10 * 60 * 1000;
  mHost = std::make_unique<KsHost>(config);
  ASSERT_EQ(STATUS_SUCCESS, mHost->Load(toy::DriverEntry));
  auto asking = OpenLoopback();
  ASSERT_TRUE(asking);
  RawOpener stalled(mHost->ConnectLoopback());
  ASSERT_EQ(STATUS_SUCCESS, stalled.Ask(wire::kOpen, {}));
  uint32_t pin = 0;
  ASSERT_EQ(STATUS_SUCCESS, stalled.CreatePin(pin));
  ASSERT_EQ(STATUS_SUCCESS, stalled.SetState(pin, KSSTATE_RUN));
  KsStreamBuffer memory, board;
  ASSERT_EQ(0, memory.Create(toy::kImageSize));
  ASSERT_EQ(0, board.Create(2 * sizeof(uint32_t)));
  uint8_t header[128] = {};
  wire::Writer queue;
  queue.Put(pin).Put(uint64_t{1}).Put(toy::kImageSize).PutBytes(header, sizeof header);
  ASSERT_EQ(STATUS_SUCCESS, stalled.Ask(wire::kPinQueueBuffer, queue.Bytes(), memory.Fd()));
  wire::Writer give;
  give.Put(pin).Put(uint32_t{2});
  ASSERT_EQ(STATUS_SUCCESS, stalled.Ask(wire::kPinReturnBoard, give.Bytes(), board.Fd()));

  // The stalled opener hands its buffer back on the board after every frame and never reads its
  // socket, while the other opening asks for processing until the completions stop coming in (its
  // socket is full and the host has one it cannot send).
  auto* slot = reinterpret_cast<std::atomic<uint32_t>*>(board.Data()) + 1;
  auto unread = [&] {
    int bytes = 0;
    return ::ioctl(stalled.Channel().Fd(), FIONREAD, &bytes) == 0 ? bytes : -1;
  };
  std::atomic<bool> asked{false};
  std::atomic<int> unchanged{0};
  std::atomic<NTSTATUS> failure{STATUS_SUCCESS};
  std::thread asker([&] {
    KSPROPERTY process = Request(toy::kPropertyProcess, KSPROPERTY_TYPE_SET);
    int last = -1;
    for (int i = 0; i < 20000 && unchanged < 200; ++i) {
      slot->store(toy::kImageSize);
      const NTSTATUS status = asking->Property(&process, sizeof process, nullptr, 0, nullptr);
      if (status != STATUS_SUCCESS) {
        failure = status;
        break;
      }
      const int now = unread();
      unchanged = now == last ? unchanged + 1 : 0;
      last = now;
    }
    asked = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return asked.load(); }, 120000)) << "requests waited for the stalled opener";
  EXPECT_EQ(STATUS_SUCCESS, failure.load());
  EXPECT_GE(unchanged.load(), 200) << "the stalled opener's socket never filled";
  EXPECT_GT(unread(), 0);

  // Read again, the opener gets its completions and its opening serves requests as before.
  EXPECT_EQ(STATUS_SUCCESS, stalled.SetState(pin, KSSTATE_PAUSE));
  asker.join();
}

TEST_F(KsHostTest, BuffersQueuedAgainAreFilledInTheirOwnMemoryAndCheckedEachTime) {
  auto client = OpenLoopback();
  ASSERT_TRUE(client);
  std::vector<KsStreamBuffer> buffers;
  const uint32_t pin = RunningPin(*client, buffers, 2);
  KSPROPERTY process = Request(toy::kPropertyProcess, KSPROPERTY_TYPE_SET);
  ULONG returned = 0;
  uint8_t header[128] = {};
  // Each buffer goes round three times, emptied before it is queued again: every frame lands in
  // the memory of the buffer that completes.
  for (int round = 0; round < 6; ++round) {
    ASSERT_EQ(STATUS_SUCCESS, client->Property(&process, sizeof process, nullptr, 0, &returned));
    KsCompletion done;
    ASSERT_TRUE(client->WaitCompletion(done, 5000));
    ASSERT_EQ(uint64_t(100 + round % 2), done.buffer);
    KsStreamBuffer& buffer = buffers[size_t(round % 2)];
    EXPECT_EQ(1, buffer.Data()[0]) << round;
    EXPECT_EQ(static_cast<uint8_t>(5 * 7 + 1), buffer.Data()[5]) << round;
    std::memset(buffer.Data(), 0, toy::kImageSize);
    ASSERT_EQ(STATUS_SUCCESS, client->QueueBuffer(pin, done.buffer, buffer, toy::kImageSize, header, sizeof header));
  }

  // Memory the host has mapped already is checked again when queued again: the same memory
  // opened for reading only is refused.
  RawOpener opener(mHost->ConnectLoopback());
  ASSERT_EQ(STATUS_SUCCESS, opener.Ask(wire::kOpen, {}));
  uint32_t rawPin = 0;
  ASSERT_EQ(STATUS_SUCCESS, opener.CreatePin(rawPin));
  ASSERT_EQ(STATUS_SUCCESS, opener.SetState(rawPin, KSSTATE_RUN));
  KsStreamBuffer memory;
  ASSERT_EQ(0, memory.Create(toy::kImageSize));
  wire::Writer queue;
  queue.Put(rawPin).Put(uint64_t{1}).Put(toy::kImageSize).PutBytes(header, sizeof header);
  ASSERT_EQ(STATUS_SUCCESS, opener.Ask(wire::kPinQueueBuffer, queue.Bytes(), memory.Fd()));
  const int readOnly = ::open(("/proc/self/fd/" + std::to_string(memory.Fd())).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  EXPECT_EQ(STATUS_INVALID_HANDLE, opener.Ask(wire::kPinQueueBuffer, queue.Bytes(), readOnly));
  ::close(readOnly);
  EXPECT_EQ(STATUS_SUCCESS, opener.Ask(wire::kPinQueueBuffer, queue.Bytes(), memory.Fd()));
  EXPECT_EQ(2 + 2, mHost->Counters().queuedBuffers);
}

TEST_F(KsHostTest, MalformedRequestsAreRefusedWithoutHarm) {
  RawOpener opener(mHost->ConnectLoopback());
  // Nothing but opening is served before the opening.
  EXPECT_EQ(STATUS_INVALID_DEVICE_STATE, opener.Ask(wire::kPinClose, {1, 0, 0, 0}));
  ASSERT_EQ(STATUS_SUCCESS, opener.Ask(wire::kOpen, {}));
  EXPECT_EQ(STATUS_INVALID_DEVICE_STATE, opener.Ask(wire::kOpen, {}));
  // Truncated payloads.
  EXPECT_EQ(STATUS_INVALID_PARAMETER, opener.Ask(wire::kProperty, {24, 0}));
  wire::Writer lying;
  lying.Put(uint32_t{24}).Put(uint32_t{4});  // a set of 4 bytes that never come
  KSPROPERTY set = Request(toy::kPropertyValue, KSPROPERTY_TYPE_SET);
  lying.Put(set);
  EXPECT_EQ(STATUS_INVALID_PARAMETER, opener.Ask(wire::kProperty, lying.Bytes()));
  EXPECT_EQ(STATUS_INVALID_PARAMETER, opener.Ask(wire::kPinCreate, {0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(STATUS_INVALID_DEVICE_REQUEST, opener.Ask(0x77, {}));

  // A pin that runs, and memory that could shrink under the host's mapping.
  uint32_t pin = 0;
  ASSERT_EQ(STATUS_SUCCESS, opener.CreatePin(pin));
  ASSERT_EQ(STATUS_SUCCESS, opener.SetState(pin, KSSTATE_RUN));
  int unsealed = ::memfd_create("unsealed", MFD_CLOEXEC);
  ASSERT_EQ(0, ::ftruncate(unsealed, toy::kImageSize));
  wire::Writer queue;
  queue.Put(pin).Put(uint64_t{1}).Put(toy::kImageSize);
  std::vector<uint8_t> header(128, 0);
  queue.PutBytes(header.data(), header.size());
  EXPECT_EQ(STATUS_INVALID_HANDLE, opener.Ask(wire::kPinQueueBuffer, queue.Bytes(), unsealed));
  EXPECT_EQ(STATUS_INVALID_HANDLE, opener.Ask(wire::kPinQueueBuffer, queue.Bytes()));  // no memory at all
  ::close(unsealed);
  // A buffer shorter than it claims.
  KsStreamBuffer small;
  ASSERT_EQ(0, small.Create(16));
  EXPECT_EQ(STATUS_INVALID_PARAMETER, opener.Ask(wire::kPinQueueBuffer, queue.Bytes(), small.Fd()));
  EXPECT_EQ(0, mHost->Counters().queuedBuffers);

  // A header that is not one ends the connection, and the opening is closed as usual.
  uint8_t garbage[16] = {1, 2, 3};
  ASSERT_EQ(static_cast<ssize_t>(sizeof garbage), ::send(opener.Channel().Fd(), garbage, sizeof garbage, MSG_NOSIGNAL));
  EXPECT_TRUE(WaitUntil([&] { return NothingOpen(*mHost); }));
}

TEST_F(KsHostTest, BufferMemoryGivenOnceServesItsOwnPinAndIdOnly) {
  auto client = OpenLoopback();
  ASSERT_TRUE(client);
  std::vector<KsStreamBuffer> buffers;
  const uint32_t pin = RunningPin(*client, buffers, 2);  // ids 100 and 101, memory given
  EXPECT_EQ(2, mHost->Counters().mappedBuffers);
  KSPROPERTY process = Request(toy::kPropertyProcess, KSPROPERTY_TYPE_SET);
  uint8_t header[128] = {};
  // Queued again without memory, each buffer is filled in the memory given with its first
  // queueing, whole, round after round.
  for (int round = 0; round < 4; ++round) {
    ASSERT_EQ(STATUS_SUCCESS, client->Property(&process, sizeof process, nullptr, 0, nullptr));
    KsCompletion done;
    ASSERT_TRUE(client->WaitCompletion(done, 5000));
    ASSERT_EQ(uint64_t(100 + round % 2), done.buffer);
    ASSERT_EQ(toy::kImageSize, done.bytesUsed);
    KsStreamBuffer& buffer = buffers[size_t(round % 2)];
    bool whole = true;
    for (uint32_t i = 0; i < toy::kImageSize && whole; ++i) whole = buffer.Data()[i] == uint8_t(i * 7 + 1);
    EXPECT_TRUE(whole) << round;
    std::memset(buffer.Data(), 0, toy::kImageSize);
    ASSERT_EQ(STATUS_SUCCESS,
              client->QueueBuffer(pin, done.buffer, buffer, toy::kImageSize, header, sizeof header, false));
  }
  EXPECT_EQ(2, mHost->Counters().mappedBuffers) << "memory mapped again for a frame";

  // Without memory: an id given none is refused, and so is more than the memory given holds.
  KsStreamBuffer larger;
  ASSERT_EQ(0, larger.Create(toy::kImageSize + 4096));
  EXPECT_EQ(STATUS_INVALID_HANDLE, client->QueueBuffer(pin, 7, larger, toy::kImageSize, header, sizeof header, false));
  EXPECT_EQ(STATUS_INVALID_PARAMETER,
            client->QueueBuffer(pin, 100, larger, toy::kImageSize + 4096, header, sizeof header, false));
  EXPECT_EQ(2, mHost->Counters().queuedBuffers);

  // Another opening names the same pin handle and ids: none of the first one's memory is its.
  auto other = OpenLoopback();
  ASSERT_TRUE(other);
  std::vector<KsStreamBuffer> otherBuffers;
  const uint32_t otherPin = RunningPin(*other, otherBuffers, 0);
  ASSERT_EQ(pin, otherPin);
  EXPECT_EQ(STATUS_INVALID_HANDLE,
            other->QueueBuffer(otherPin, 100, larger, toy::kImageSize, header, sizeof header, false));
  EXPECT_EQ(2, mHost->Counters().queuedBuffers);

  // The first opening ends: what it gave is unmapped at once; the other's pin is untouched.
  client.reset();
  ASSERT_TRUE(WaitUntil([&] { return mHost->Counters().mappedBuffers == 0 && mHost->Counters().pins == 1; }));
  EXPECT_EQ(0, mHost->Counters().queuedBuffers);
}

// A running pin of the client with buffers of ids 0 and 1 queued, their memory given.
uint32_t RunningPinWithIds(KsClient& ioClient, std::vector<KsStreamBuffer>& outBuffers) {
  KS_DATAFORMAT_VIDEOINFOHEADER format = toy::MakeFormat();
  KsPinInfo pin;
  EXPECT_EQ(STATUS_SUCCESS, ioClient.CreatePin(0, &format.DataFormat, false, pin));
  EXPECT_EQ(STATUS_SUCCESS, ioClient.SetPinState(pin.pin, KSSTATE_RUN));
  for (uint64_t id = 0; id < 2; ++id) {
    KsStreamBuffer buffer;
    EXPECT_EQ(0, buffer.Create(toy::kImageSize));
    uint8_t header[128] = {};
    EXPECT_EQ(STATUS_SUCCESS, ioClient.QueueBuffer(pin.pin, id, buffer, toy::kImageSize, header, sizeof header));
    outBuffers.push_back(std::move(buffer));
  }
  return pin.pin;
}

void HandBack(KsStreamBuffer& ioBoard, uint32_t inSlot, uint32_t inSize) {
  std::atomic_ref<uint32_t>(reinterpret_cast<uint32_t*>(ioBoard.Data())[inSlot]).store(inSize);
}

TEST_F(KsHostTest, BuffersHandedBackOnTheReturnBoardAreFilledWithoutARequest) {
  auto client = OpenLoopback();
  ASSERT_TRUE(client);
  std::vector<KsStreamBuffer> buffers;
  const uint32_t pin = RunningPinWithIds(*client, buffers);
  KsStreamBuffer board;
  ASSERT_EQ(0, board.Create(4 * sizeof(uint32_t)));
  ASSERT_EQ(STATUS_SUCCESS, client->GiveReturnBoard(pin, 4, board));
  KSPROPERTY process = Request(toy::kPropertyProcess, KSPROPERTY_TYPE_SET);
  auto processOnce = [&] { ASSERT_EQ(STATUS_SUCCESS, client->Property(&process, sizeof process, nullptr, 0, nullptr)); };
  auto next = [&] {
    KsCompletion done;
    EXPECT_TRUE(client->WaitCompletion(done, 5000));
    return done;
  };

  // Round after round each buffer goes back on the board and is filled whole in its own memory.
  for (int round = 0; round < 6; ++round) {
    processOnce();
    KsCompletion done = next();
    ASSERT_EQ(uint64_t(round % 2), done.buffer) << round;
    ASSERT_EQ(STATUS_SUCCESS, done.status);
    ASSERT_EQ(toy::kImageSize, done.bytesUsed);
    KsStreamBuffer& buffer = buffers[done.buffer];
    bool whole = true;
    for (uint32_t i = 0; i < toy::kImageSize && whole; ++i) whole = buffer.Data()[i] == uint8_t(i * 7 + 1);
    EXPECT_TRUE(whole) << round;
    std::memset(buffer.Data(), 0, toy::kImageSize);
    HandBack(board, uint32_t(done.buffer), toy::kImageSize);
  }
  EXPECT_EQ(2, mHost->Counters().mappedBuffers) << "memory mapped again for a frame";

  // What the opener writes there is checked: an id given no memory and a size above the memory
  // given come back at once with the reason, unfilled; a buffer handed back twice while queued
  // is queued once.
  processOnce();  // buffer 0 comes back; 1 stays queued
  ASSERT_EQ(0u, next().buffer);
  HandBack(board, 3, toy::kImageSize);
  HandBack(board, 0, toy::kImageSize + 1);
  HandBack(board, 1, toy::kImageSize);
  processOnce();
  std::map<uint64_t, KsCompletion> seen;
  for (int n = 0; n < 3; ++n) {
    KsCompletion done = next();
    seen[done.buffer] = done;
  }
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ(STATUS_INVALID_HANDLE, seen[3].status);
  EXPECT_EQ(STATUS_INVALID_PARAMETER, seen[0].status);
  EXPECT_EQ(0u, seen[3].bytesUsed + seen[0].bytesUsed);
  EXPECT_EQ(STATUS_SUCCESS, seen[1].status);
  EXPECT_TRUE(WaitUntil([&] { return mHost->Counters().queuedBuffers == 0; }));

  // Stopping returns what waits on the board, cancelled, as it does every queued buffer.
  HandBack(board, 0, toy::kImageSize);
  ASSERT_EQ(STATUS_SUCCESS, client->SetPinState(pin, KSSTATE_STOP));
  KsCompletion cancelled = next();
  EXPECT_EQ(0u, cancelled.buffer);
  EXPECT_EQ(STATUS_CANCELLED, cancelled.status);
  EXPECT_EQ(0, mHost->Counters().queuedBuffers);
}

TEST_F(KsHostTest, AReturnBoardIsCheckedBeforeItIsMapped) {
  RawOpener opener(mHost->ConnectLoopback());
  ASSERT_EQ(STATUS_SUCCESS, opener.Ask(wire::kOpen, {}));
  uint32_t pin = 0;
  ASSERT_EQ(STATUS_SUCCESS, opener.CreatePin(pin));

  KsStreamBuffer board, small;
  ASSERT_EQ(0, board.Create(64));
  ASSERT_EQ(0, small.Create(8));
  const int unsealed = ::memfd_create("unsealed", MFD_CLOEXEC);
  ASSERT_EQ(0, ::ftruncate(unsealed, 64));
  const std::string self = "/proc/self/fd/" + std::to_string(board.Fd());
  const int readOnly = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  auto payload = [](uint32_t inPin, uint32_t inSlots) {
    wire::Writer writer;
    writer.Put(inPin).Put(inSlots);
    return writer.Bytes();
  };
  const struct {
    const char* mWhat;
    std::vector<uint8_t> mPayload;
    int mDescriptor;
    NTSTATUS mStatus;
  } cases[] = {
      {"unknown pin", payload(pin + 9, 2), board.Fd(), STATUS_INVALID_HANDLE},
      {"no memory", payload(pin, 2), -1, STATUS_INVALID_HANDLE},
      {"memory that may shrink", payload(pin, 2), unsealed, STATUS_INVALID_HANDLE},
      {"memory open for reading only", payload(pin, 2), readOnly, STATUS_INVALID_HANDLE},
      {"no slots", payload(pin, 0), board.Fd(), STATUS_INVALID_PARAMETER},
      {"more slots than buffers may be queued", payload(pin, 17), board.Fd(), STATUS_INVALID_PARAMETER},
      {"smaller than its slots", payload(pin, 3), small.Fd(), STATUS_INVALID_PARAMETER},
      {"short", std::vector<uint8_t>(6, 0), board.Fd(), STATUS_INVALID_PARAMETER},
      {"sound", payload(pin, 16), board.Fd(), STATUS_SUCCESS},
      {"a second board", payload(pin, 2), board.Fd(), STATUS_INVALID_DEVICE_STATE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.mStatus, opener.Ask(wire::kPinReturnBoard, c.mPayload, c.mDescriptor)) << c.mWhat;
  }
  ::close(unsealed);
  ::close(readOnly);
  // Words the opener writes about ids it never gave memory for only come back refused.
  ASSERT_EQ(STATUS_SUCCESS, opener.SetState(pin, KSSTATE_RUN));
  for (uint32_t slot = 0; slot < 16; ++slot) HandBack(board, slot, 0xFFFFFFFFu - slot);
  ASSERT_EQ(STATUS_SUCCESS, opener.SetState(pin, KSSTATE_STOP));
  EXPECT_EQ(0, mHost->Counters().queuedBuffers);
  EXPECT_EQ(0, mHost->Counters().mappedBuffers);
}

// Over the real socket, from other processes.
class KsHostProcessTest : public KsHostTest {
protected:
  // A child forked from a process with threads cannot start its own under the sanitizer.
  static bool ForkedChildrenWork() { return !toy::kThreadSanitizer; }

  vek::testing::ScopedMachineRoot mRoot;
};

TEST_F(KsHostProcessTest, RecordAndSocketLiveWhileTheHostRuns) {
  ASSERT_EQ(0, mHost->Start());
  struct stat info{};
  ASSERT_EQ(0, ::stat(mHost->SocketPath().c_str(), &info));
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(0u, info.st_mode & 077) << "the socket is open to others";
  platform::devices::DeviceRecord record;
  ASSERT_EQ(0u, platform::devices::ReadDeviceRecord("ks-toy", record));
  EXPECT_EQ("Toy Camera", record.mFriendlyName);
  EXPECT_EQ("\\\\?\\root#image#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global", record.mDevicePath);
  ASSERT_TRUE(record.mClsid.has_value());
  EXPECT_EQ(MakeGuid("778ABFB2-E87B-48A2-8D33-675150FCF8A2"), *record.mClsid);
  std::vector<GUID> categories = {KSCATEGORY_VIDEO_CAMERA, KSCATEGORY_VIDEO, KSCATEGORY_CAPTURE};
  EXPECT_EQ(categories, record.mCategories);
  EXPECT_EQ(platform::devices::Transport::KernelStreaming, record.mTransport);
  EXPECT_EQ(mHost->SocketPath(), record.mEndpoint);
  EXPECT_EQ(0, ::access(mHost->RecordPath().c_str(), F_OK));
  std::string recordPath = mHost->RecordPath(), socketPath = mHost->SocketPath();
  mHost->Stop();
  EXPECT_NE(0, ::access(recordPath.c_str(), F_OK));
  EXPECT_NE(0, ::access(socketPath.c_str(), F_OK));
}

TEST_F(KsHostProcessTest, ASecondHostLeavesALiveOneItsSocketAndRecord) {
  ASSERT_EQ(0, mHost->Start());
  KsHost second(toy::MakeHostConfig());
  ASSERT_EQ(STATUS_SUCCESS, second.Load(toy::DriverEntry));
  EXPECT_EQ(EADDRINUSE, second.Start());
  second.Stop();
  // The first one still serves, under its record.
  EXPECT_NE(nullptr, KsClient::Connect(mHost->SocketPath()));
  platform::devices::DeviceRecord record;
  EXPECT_EQ(0u, platform::devices::ReadDeviceRecord("ks-toy", record));
}

TEST_F(KsHostProcessTest, AStartingHostRemovesWhatADeadOneLeft) {
  if (!ForkedChildrenWork()) GTEST_SKIP() << "forked children are not run under ThreadSanitizer";
  using platform::sync::CreateSection;
  // A dead host's socket (nobody listens on it) and record, one section a dead client left, one a
  // live process holds, and one outside the prefix.
  ASSERT_EQ(0, platform::machine::MakeFolder("ks"));
  const std::string socketPath = platform::machine::SubPath("ks/toy.sock");
  {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::close(fd);
  }
  platform::devices::DeviceRecord stale;
  stale.mId = "ks-toy";
  stale.mFriendlyName = "Toy Camera";
  stale.mTransport = platform::devices::Transport::KernelStreaming;
  stale.mEndpoint = socketPath;
  ASSERT_EQ(0u, platform::devices::WriteDeviceRecord(stale));
  vek::testing::ChildProcess client([] {
    Handle left, other;
    if (CreateSection(left, "Global\\ToyFrame01", 8) != 0 || CreateSection(other, "Global\\Other01", 8) != 0) return 1;
    _exit(0);
  });
  ASSERT_EQ(0, client.Wait(5000));
  Handle held;
  ASSERT_EQ(0u, CreateSection(held, "Global\\ToyFrame02", 8));

  mHost.reset();
  KsHostConfig config = toy::MakeHostConfig();
  config.clientSectionPrefix = "Global\\ToyFrame";
  mHost = std::make_unique<KsHost>(config);
  ASSERT_EQ(STATUS_SUCCESS, mHost->Load(toy::DriverEntry));
  ASSERT_EQ(0, mHost->Start());
  EXPECT_NE(nullptr, KsClient::Connect(socketPath));
  platform::devices::DeviceRecord record;
  ASSERT_EQ(0u, platform::devices::ReadDeviceRecord("ks-toy", record));
  EXPECT_EQ(socketPath, record.mEndpoint);
  const auto exists = [](const char* inLeaf) {
    return ::access(("/dev/shm/" + platform::machine::ShmPrefix() + "g." + inLeaf).c_str(), F_OK) == 0;
  };
  EXPECT_FALSE(exists("ToyFrame01"));
  EXPECT_TRUE(exists("ToyFrame02"));
  EXPECT_TRUE(exists("Other01"));
  EXPECT_EQ(std::vector<std::string>{"Global\\Other01"}, platform::sync::DeleteLeftoverSections("Global\\Other"));
}

TEST_F(KsHostProcessTest, EventReachesADescriptorPassedFromAnotherProcess) {
  if (!ForkedChildrenWork()) GTEST_SKIP() << "forked openers are not run under ThreadSanitizer";
  std::string socket = platform::machine::SubPath("ks/toy.sock");
  // The child starts before the host's threads do; it connects once the socket is there.
  vek::testing::ChildProcess child([socket] {
    std::unique_ptr<KsClient> client = ConnectWhenReady(socket);
    if (!client) return 2;
    Handle event;
    if (platform::sync::CreateEvent(event, platform::sync::EventReset::Auto, false) != 0) return 3;
    KSEVENT enable = toy::ValueChangedEvent();
    if (client->EnableEvent(enable, event, 1) != STATUS_SUCCESS) return 4;
    return platform::sync::WaitForOne(event, 5000) == platform::sync::kWaitObject0 ? 0 : 5;
  });
  ASSERT_EQ(0, mHost->Start());
  ASSERT_TRUE(WaitUntil([&] { return mHost->Counters().eventEntries == 1; }));
  auto client = OpenLoopback();
  KSPROPERTY set = Request(toy::kPropertyValue, KSPROPERTY_TYPE_SET);
  int32_t value = 1;
  ASSERT_EQ(STATUS_SUCCESS, client->Property(&set, sizeof set, &value, sizeof value, nullptr));
  EXPECT_EQ(0, child.Wait(10000));
  client.reset();
  EXPECT_TRUE(WaitUntil([&] { return NothingOpen(*mHost); }));
}

TEST_F(KsHostProcessTest, KilledClientIsCleanedUpLikeAClose) {
  if (!ForkedChildrenWork()) GTEST_SKIP() << "forked openers are not run under ThreadSanitizer";
  std::string socket = platform::machine::SubPath("ks/toy.sock");
  vek::testing::ChildProcess child([socket] {
    std::unique_ptr<KsClient> client = ConnectWhenReady(socket);
    if (!client) return 2;
    KS_DATAFORMAT_VIDEOINFOHEADER format = toy::MakeFormat();
    KsPinInfo pin;
    if (client->CreatePin(0, &format.DataFormat, false, pin) != STATUS_SUCCESS) return 3;
    if (client->SetPinState(pin.pin, KSSTATE_RUN) != STATUS_SUCCESS) return 4;
    KsStreamBuffer buffer;
    if (buffer.Create(toy::kImageSize) != 0) return 7;
    uint8_t header[128] = {};
    if (client->QueueBuffer(pin.pin, 1, buffer, toy::kImageSize, header, sizeof header) != STATUS_SUCCESS) return 5;
    Handle event;
    platform::sync::CreateEvent(event, platform::sync::EventReset::Auto, false);
    KSEVENT enable = toy::ValueChangedEvent();
    if (client->EnableEvent(enable, event, 1) != STATUS_SUCCESS) return 6;
    for (;;) pause();
  });
  ASSERT_EQ(0, mHost->Start());
  ASSERT_TRUE(WaitUntil([&] {
    KsHostCounters counters = mHost->Counters();
    return counters.pins == 1 && counters.queuedBuffers == 1 && counters.eventEntries == 1;
  }));
  EXPECT_EQ(1, PoolOutstanding(toy::kTagPin));
  ::kill(child.Pid(), SIGKILL);
  EXPECT_EQ(-1, child.Wait(5000));
  EXPECT_TRUE(WaitUntil([&] { return NothingOpen(*mHost); }));
  std::lock_guard lock(toy::Seen().mutex);
  EXPECT_EQ("ACQUIRE>STOP", toy::Seen().transitions.back());
}

TEST_F(KsHostProcessTest, HostProgramServesUntilTerminated) {
  if (!ForkedChildrenWork()) GTEST_SKIP() << "forked hosts are not run under ThreadSanitizer";
  mHost.reset();  // the child is the host here
  vek::testing::ChildProcess hostProgram([] {
    KsHostConfig config;
    config.name = "program";
    config.friendlyName = "Toy Program";
    return RunKsHost(config, toy::DriverEntry);
  });
  std::string socket = platform::machine::SubPath("ks/program.sock");
  std::unique_ptr<KsClient> client;
  ASSERT_TRUE(WaitUntil([&] { return (client = KsClient::Connect(socket)) != nullptr; }));
  KSPROPERTY get = Request(toy::kPropertyCallerId, KSPROPERTY_TYPE_GET);
  int64_t pid = 0;
  ASSERT_EQ(STATUS_SUCCESS, client->Property(&get, sizeof get, &pid, sizeof pid, nullptr));
  EXPECT_EQ(getpid(), pid);  // the opener, not the host
  platform::devices::DeviceRecord record;
  EXPECT_EQ(0u, platform::devices::ReadDeviceRecord("ks-program", record));
  ::kill(hostProgram.Pid(), SIGTERM);
  EXPECT_EQ(0, hostProgram.Wait(10000));
  EXPECT_NE(0u, platform::devices::ReadDeviceRecord("ks-program", record));
  EXPECT_TRUE(WaitUntil([&] { return !client->IsConnected(); }));
}

TEST(KsHostLeaks, ReportNamesEveryTagStillAllocated) {
  vek::testing::ScopedMachineRoot root;
  std::string file = root.Path() + "/debug.txt";
  ::setenv("VEK_DEBUG_OUTPUT", file.c_str(), 1);
  void* block = ExAllocatePoolWithTag(PagedPool, 8, PoolTag("Lk1!"));
  ReportLeaks();
  ExFreePoolWithTag(block, PoolTag("Lk1!"));
  ReportLeaks();
  ::unsetenv("VEK_DEBUG_OUTPUT");
  FILE* stream = std::fopen(file.c_str(), "r");
  ASSERT_NE(nullptr, stream);
  char text[512] = {};
  size_t length = std::fread(text, 1, sizeof text - 1, stream);
  std::fclose(stream);
  EXPECT_EQ("kernel-streaming host: 1 pool block(s) of tag \"Lk1!\" never freed\n", std::string(text, length));
}

}  // namespace
