#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/JPEGBuilder.h"
#include "tests/unit_webcam_driver/protocol/LargestAllocation.h"
#include "tests/unit_webcam_driver/protocol/ProtocolFixtures.h"
#include "unit_webcam_driver/protocol/ApplicationFormatLists.h"
#include "unit_webcam_driver/protocol/ClientList.h"
#include "vek/FrameRate.h"
#include "unit_webcam_driver/protocol/MaxResolution.h"
#include "unit_webcam_driver/protocol/StreamSourceRecord.h"
#include "unit_webcam_driver/protocol/VistaroProtocol.h"
#include "unit_webcam_driver/protocol/WireFields.h"

using namespace lumora;
using namespace lumora::testing;
using namespace platform::com;
using namespace platform::ks;

namespace {

// The entry of kClientEntryHex, field by field.
ClientEntry MakeEntry() {
  ClientEntry entry;
  entry.mPinInstanceId = 3;
  KSDATAFORMAT& format = entry.mFormat.DataFormat;
  format.FormatSize = 152;
  format.SampleSize = 921600;
  format.MajorFormat = MEDIATYPE_Video;
  format.SubFormat = MEDIASUBTYPE_RGB24;
  format.Specifier = FORMAT_VideoInfo;
  VIDEOINFOHEADER& info = entry.mFormat.VideoInfoHeader;
  info.rcTarget = RECT{0, 0, 640, 480};
  info.dwBitRate = 27648000;
  info.AvgTimePerFrame = 333333;
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = 640;
  info.bmiHeader.biHeight = 480;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biSizeImage = 921600;
  entry.mProcessId = 4242;
  return entry;
}

void ExpectEntry(const ClientEntry& inEntry) {
  const ClientEntry expected = MakeEntry();
  EXPECT_EQ(inEntry.mPinInstanceId, expected.mPinInstanceId);
  EXPECT_EQ(inEntry.mProcessId, expected.mProcessId);
  const KSDATAFORMAT& format = inEntry.mFormat.DataFormat;
  EXPECT_EQ(format.FormatSize, 152u);
  EXPECT_EQ(format.Flags, 0u);
  EXPECT_EQ(format.SampleSize, 921600u);
  EXPECT_EQ(format.MajorFormat, MEDIATYPE_Video);
  EXPECT_EQ(format.SubFormat, MEDIASUBTYPE_RGB24);
  EXPECT_EQ(format.Specifier, FORMAT_VideoInfo);
  const VIDEOINFOHEADER& info = inEntry.mFormat.VideoInfoHeader;
  EXPECT_EQ(info.rcTarget.right, 640);
  EXPECT_EQ(info.rcTarget.bottom, 480);
  EXPECT_EQ(info.dwBitRate, 27648000u);
  EXPECT_EQ(info.AvgTimePerFrame, 333333);
  EXPECT_EQ(info.bmiHeader.biWidth, 640);
  EXPECT_EQ(info.bmiHeader.biHeight, 480);
  EXPECT_EQ(info.bmiHeader.biBitCount, 24);
  EXPECT_EQ(info.bmiHeader.biSizeImage, 921600u);
}

// The range of kI420RangeHex, field by field.
KS_DATARANGE_VIDEO MakeI420Range() {
  KS_DATARANGE_VIDEO range{};
  range.DataRange.FormatSize = 296;
  range.DataRange.SampleSize = 460800;
  range.DataRange.MajorFormat = MEDIATYPE_Video;
  range.DataRange.SubFormat = MEDIASUBTYPE_I420;
  range.DataRange.Specifier = FORMAT_VideoInfo;
  range.bFixedSizeSamples = 1;
  range.bTemporalCompression = 1;
  VIDEO_STREAM_CONFIG_CAPS& caps = range.ConfigCaps;
  caps.guid = FORMAT_VideoInfo;
  caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = SIZE{640, 480};
  caps.MinOutputSize = caps.MaxOutputSize = SIZE{640, 480};
  caps.CropGranularityX = caps.CropGranularityY = caps.CropAlignX = caps.CropAlignY = 1;
  caps.OutputGranularityX = caps.OutputGranularityY = 1;
  caps.MinFrameInterval = 333333;
  caps.MaxFrameInterval = 1000000;
  caps.MinBitsPerSecond = 4608000;
  caps.MaxBitsPerSecond = 13824000;
  VIDEOINFOHEADER& info = range.VideoInfoHeader;
  info.dwBitRate = 13824000;
  info.AvgTimePerFrame = 333333;
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = 640;
  info.bmiHeader.biHeight = 480;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 12;
  info.bmiHeader.biCompression = 0x30323449;  // "I420"
  info.bmiHeader.biSizeImage = 460800;
  return range;
}

template <typename Payload>
std::vector<uint8_t> Encoded(const Payload& inPayload) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(EncodePayload(inPayload, bytes), STATUS_SUCCESS);
  // Every payload the tests encode seeds the payload fuzzer.
  static int count = 0;
  vek::testing::AddFuzzSeed("protocol", "payload" + std::to_string(++count), bytes);
  return bytes;
}

// An empty default list and a "zoom" list with the I420 range (328 bytes).
const std::string kFormatListsHex = "02000000"                      // two lists
                                    "00000000 00000000"             // default: empty name, no ranges
                                    "04000000 7A006F006F006D00"     // "zoom"
                                    "01000000" +                    // one range
                                    kI420RangeHex;

ApplicationFormatLists MakeFormatLists() {
  ApplicationFormatLists lists;
  lists.Add(ApplicationFormatList());
  ApplicationFormatList zoom;
  zoom.SetName(u"zoom");
  zoom.AddRange(MakeI420Range());
  lists.Add(std::move(zoom));
  return lists;
}

// Change count 2 and the one entry (180 bytes).
const std::string kClientListHex = "02000000 01000000" + kClientEntryHex;

// The entry, picture 5, token 3, and a 21-unit name ending in U+20AC (214 bytes).
const std::string kStreamSourceHex = kClientEntryHex +
                                     "05000000 00000000"  // picture number
                                     "03000000"           // token
                                     "15000000"           // 21 units
                                     "5C00 4200 6100 7300 6500 4E00 6100 6D00 6500 6400"  // \BaseNamed
                                     "4F00 6200 6A00 6500 6300 7400 7300 5C00"            // Objects\ .
                                     "4600 3100 AC20";                                    // F1€

StreamSourceRecord MakeStreamSource() {
  StreamSourceRecord record;
  record.mEntry = MakeEntry();
  record.mPictureNumber = 5;
  record.mToken = 3;
  record.mSectionName = u"\\BaseNamedObjects\\F1\u20AC";
  return record;
}

TEST(WireFields, EncoderCountsEveryFieldAndWritesOnlyWithACursorAndRoom) {
  size_t total = 0;
  size_t remaining = 0;
  uint8_t* cursor = nullptr;
  EXPECT_EQ(WriteField(int32_t(7), cursor, remaining, total), STATUS_SUCCESS);  // the size pass
  EXPECT_EQ(WriteField(MakeEntry(), cursor, remaining, total), STATUS_SUCCESS);
  EXPECT_EQ(total, 4u + 172u);

  uint8_t buffer[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  cursor = buffer;
  remaining = 3;
  total = 0;
  EXPECT_EQ(WriteField(int32_t(7), cursor, remaining, total), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(total, 4u);
  EXPECT_EQ(cursor, buffer);
  EXPECT_EQ(remaining, 3u);

  remaining = 6;
  EXPECT_EQ(WriteField(int16_t(-2), cursor, remaining, total), STATUS_SUCCESS);
  EXPECT_EQ(WriteField(uint32_t(0x01020304), cursor, remaining, total), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), Hex("FEFF 04030201"));
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(cursor, buffer + 6);
}

TEST(WireFields, DecoderChecksLengthBeforeCursorAndLeavesTheDestinationOnFailure) {
  const std::vector<uint8_t> bytes = Hex("78563412 AABB");
  int32_t value = -5;
  const uint8_t* cursor = nullptr;
  size_t remaining = 3;
  EXPECT_EQ(ReadField(value, cursor, remaining), STATUS_BUFFER_OVERFLOW);
  remaining = 4;
  EXPECT_EQ(ReadField(value, cursor, remaining), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(value, -5);

  cursor = bytes.data();
  remaining = bytes.size();
  EXPECT_EQ(ReadField(value, cursor, remaining), STATUS_SUCCESS);
  EXPECT_EQ(value, 0x12345678);
  EXPECT_EQ(remaining, 2u);
  EXPECT_EQ(ReadField(value, cursor, remaining), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(value, 0x12345678);
  uint16_t half = 0;
  EXPECT_EQ(ReadField(half, cursor, remaining), STATUS_SUCCESS);
  EXPECT_EQ(half, 0xBBAA);
}

TEST(WireFields, GuidsTravelAsThreeLittleEndianNumbersAndEightBytes) {
  std::vector<uint8_t> bytes(16);
  uint8_t* cursor = bytes.data();
  size_t remaining = bytes.size();
  size_t total = 0;
  ASSERT_EQ(WriteField(VistaroPropertySet, cursor, remaining, total), STATUS_SUCCESS);
  EXPECT_EQ(bytes, Hex("92145018 D220 DF4E 995CAF53F67EE432"));
  GUID read{};
  const uint8_t* in = bytes.data();
  remaining = bytes.size();
  ASSERT_EQ(ReadField(read, in, remaining), STATUS_SUCCESS);
  EXPECT_EQ(read, VistaroPropertySet);
}

TEST(WireFields, DataFormatTakesSizeAndFlagsFromItsTrailingInteger) {
  std::vector<uint8_t> bytes = Hex(kClientEntryHex);
  // Leading FormatSize 0x99 and Flags 7; the trailing int64 says 0x1234 and 2.
  const std::vector<uint8_t> leading = Hex("99000000 07000000");
  const std::vector<uint8_t> trailing = Hex("34120000 02000000");
  std::copy(leading.begin(), leading.end(), bytes.begin() + 4);
  std::copy(trailing.begin(), trailing.end(), bytes.begin() + 4 + 64);
  ClientEntry entry;
  const uint8_t* cursor = bytes.data();
  size_t remaining = bytes.size();
  ASSERT_EQ(ReadField(entry, cursor, remaining), STATUS_SUCCESS);
  EXPECT_EQ(entry.mFormat.DataFormat.FormatSize, 0x1234u);
  EXPECT_EQ(entry.mFormat.DataFormat.Flags, 2u);
  EXPECT_EQ(remaining, 0u);

  // An encoder writes the same pair in both places.
  std::vector<uint8_t> written(172);
  uint8_t* out = written.data();
  remaining = written.size();
  size_t total = 0;
  ASSERT_EQ(WriteField(entry, out, remaining, total), STATUS_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + 4, written.begin() + 12), Hex("34120000 02000000"));
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + 68, written.begin() + 76), Hex("34120000 02000000"));
}

TEST(ProtocolPayloads, EmptyClientListIsEightBytes) {
  ClientList list;
  list.SetChangeCount(7);
  EXPECT_EQ(Encoded(list), Hex("07000000 00000000"));
}

TEST(ProtocolPayloads, ClientListMatchesItsHexFixtureBothWays) {
  ClientList list;
  list.SetChangeCount(2);
  ASSERT_TRUE(list.Append(MakeEntry()));
  EXPECT_EQ(Encoded(list), Hex(kClientListHex));

  std::vector<uint8_t> bytes = Hex(kClientListHex);
  bytes.push_back(0xEE);  // bytes after a complete payload are ignored
  ClientList read;
  size_t consumed = 0;
  ASSERT_EQ(DecodePayload(read, bytes.data(), bytes.size(), &consumed), STATUS_SUCCESS);
  EXPECT_EQ(consumed, 180u);
  EXPECT_EQ(read.GetChangeCount(), 2);
  ASSERT_EQ(read.GetCount(), 1);
  EXPECT_EQ(read.GetCapacity(), 5);
  ExpectEntry(read.GetEntry(0));
}

TEST(ProtocolPayloads, StreamSourceRecordMatchesItsHexFixtureAndSizes) {
  EXPECT_EQ(Encoded(MakeStreamSource()), Hex(kStreamSourceHex));

  StreamSourceRecord read;
  const std::vector<uint8_t> bytes = Hex(kStreamSourceHex);
  ASSERT_EQ(DecodePayload(read, bytes.data(), bytes.size()), STATUS_SUCCESS);
  ExpectEntry(read.mEntry);
  EXPECT_EQ(read.mPictureNumber, 5);
  EXPECT_EQ(read.mToken, 3);
  EXPECT_EQ(read.mSectionName, u"\\BaseNamedObjects\\F1\u20AC");

  StreamSourceRecord record = MakeStreamSource();
  record.mSectionName.clear();
  EXPECT_EQ(Encoded(record).size(), 188u);
  record.mSectionName.assign(40, u'x');
  EXPECT_EQ(Encoded(record).size(), 268u);

  StreamSourceRecord empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.mPictureNumber, -1);
  EXPECT_EQ(empty.mToken, -1);
}

TEST(ProtocolPayloads, FormatListsMatchTheirHexFixtureBothWays) {
  EXPECT_EQ(Encoded(MakeFormatLists()), Hex(kFormatListsHex));

  const std::vector<uint8_t> bytes = Hex(kFormatListsHex);
  ASSERT_EQ(bytes.size(), 328u);
  ApplicationFormatLists read;
  size_t consumed = 0;
  ASSERT_EQ(DecodePayload(read, bytes.data(), bytes.size(), &consumed), STATUS_SUCCESS);
  EXPECT_EQ(consumed, 328u);
  ASSERT_EQ(read.GetCount(), 2);
  EXPECT_EQ(read.GetList(0)->GetName(), u"");
  EXPECT_EQ(read.GetList(0)->GetRangeCount(), 0);
  EXPECT_EQ(read.GetList(1)->GetName(), u"zoom");
  ASSERT_EQ(read.GetList(1)->GetRangeCount(), 1);
  const KS_DATARANGE_VIDEO& range = *read.GetList(1)->GetRange(0);
  EXPECT_EQ(range.DataRange.FormatSize, 296u);
  EXPECT_EQ(range.DataRange.SubFormat, MEDIASUBTYPE_I420);
  EXPECT_EQ(range.ConfigCaps.MinFrameInterval, 333333);
  EXPECT_EQ(range.ConfigCaps.MaxFrameInterval, 1000000);
  EXPECT_EQ(range.ConfigCaps.MaxBitsPerSecond, 13824000);
  EXPECT_EQ(range.VideoInfoHeader.bmiHeader.biCompression, 0x30323449u);
  EXPECT_EQ(range.VideoInfoHeader.bmiHeader.biSizeImage, 460800u);
  // Read and written again, the bytes stay the same.
  EXPECT_EQ(Encoded(read), bytes);
}

TEST(ProtocolPayloads, MaxResolutionIsTwoIntegers) {
  MaxResolution size{1920, 1080};
  EXPECT_EQ(Encoded(size), Hex("80070000 38040000"));
  MaxResolution read;
  const std::vector<uint8_t> bytes = Hex("FFFFFFFF D0020000");
  ASSERT_EQ(DecodePayload(read, bytes.data(), bytes.size()), STATUS_SUCCESS);
  EXPECT_EQ(read.mWidth, -1);
  EXPECT_EQ(read.mHeight, 720);
  EXPECT_FALSE(read.IsFilterOn());
}

// A decoder under test: the payload kind, its valid bytes, and a decode into a destination that
// already holds something else, reporting the destination's bytes afterwards.
struct PayloadCase {
  const char* name;
  std::string hex;
  std::function<NTSTATUS(const uint8_t*, size_t, std::vector<uint8_t>& outAfter, std::vector<uint8_t>& outBefore)>
      decode;
};

template <typename Payload>
PayloadCase MakeCase(const char* inName, const std::string& inHex, Payload inPrevious) {
  return {inName, inHex,
          [inPrevious](const uint8_t* inData, size_t inLength, std::vector<uint8_t>& outAfter,
                       std::vector<uint8_t>& outBefore) {
            Payload payload = inPrevious;
            outBefore = Encoded(payload);
            const NTSTATUS status = DecodePayload(payload, inData, inLength);
            outAfter = Encoded(payload);
            return status;
          }};
}

std::vector<PayloadCase> AllPayloads() {
  ClientList previousList;
  previousList.SetChangeCount(99);
  ApplicationFormatLists previousLists;
  ApplicationFormatList old;
  old.SetName(u"old");
  previousLists.Add(old);
  StreamSourceRecord previousRecord;
  previousRecord.mToken = 1;
  return {MakeCase("client list", kClientListHex, previousList),
          MakeCase("stream source", kStreamSourceHex, previousRecord),
          MakeCase("format lists", kFormatListsHex, previousLists),
          MakeCase("maximum resolution", "80070000 38040000", MaxResolution{5, 6})};
}

TEST(ProtocolPayloads, EveryTruncatedPrefixIsRefusedWithNothingApplied) {
  for (const PayloadCase& payload : AllPayloads()) {
    const std::vector<uint8_t> bytes = Hex(payload.hex);
    for (size_t length = 0; length < bytes.size(); ++length) {
      std::vector<uint8_t> before;
      std::vector<uint8_t> after;
      // A copy of exactly that length, so a read past it would be caught by the sanitizers.
      const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + length);
      EXPECT_EQ(payload.decode(prefix.data(), prefix.size(), after, before), STATUS_BUFFER_OVERFLOW)
          << payload.name << " cut to " << length;
      EXPECT_EQ(after, before) << payload.name << " cut to " << length;
    }
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
    EXPECT_EQ(payload.decode(bytes.data(), bytes.size(), after, before), STATUS_SUCCESS) << payload.name;
    EXPECT_EQ(after, bytes) << payload.name;
  }
}

TEST(ProtocolPayloads, CountsBeyondTheBytesLeftAreRefusedBeforeAnyRoomIsMade) {
  struct Case {
    const char* name;
    std::string hex;
  };
  const std::string rangeCut = kI420RangeHex.substr(0, kI420RangeHex.size() - 2);  // 299 bytes
  const Case lists[] = {
      {"list count 2^31-1", "FFFFFF7F 00000000 00000000"},
      {"list count 2 with one list", "02000000 00000000 00000000"},
      {"name of 2^31-1 units", "01000000 FFFFFF7F 41004200"},
      {"range count 2^31-1", "01000000 00000000 FFFFFF7F"},
      {"range count 0x01000000", "01000000 00000000 00000001"},
      {"one range declared, 299 bytes carried", "01000000 00000000 01000000" + rangeCut},
      {"two ranges declared, one carried", "01000000 00000000 02000000" + kI420RangeHex},
  };
  for (const Case& c : lists) {
    ApplicationFormatLists stored = MakeFormatLists();
    const std::vector<uint8_t> before = Encoded(stored);
    const std::vector<uint8_t> bytes = Hex(c.hex);
    ResetLargestAllocation();
    EXPECT_EQ(DecodePayload(stored, bytes.data(), bytes.size()), STATUS_BUFFER_OVERFLOW) << c.name;
    EXPECT_LT(LargestAllocation(), 4096u) << c.name;
    EXPECT_EQ(Encoded(stored), before) << c.name;
  }

  const Case clientLists[] = {
      {"entry count 2^31-1", "01000000 FFFFFF7F"},
      {"entry count 0x40000000 with one entry", "01000000 00000040" + kClientEntryHex},
      {"two entries declared, one carried", "01000000 02000000" + kClientEntryHex},
  };
  for (const Case& c : clientLists) {
    ClientList stored;
    stored.SetChangeCount(11);
    const std::vector<uint8_t> bytes = Hex(c.hex);
    ResetLargestAllocation();
    EXPECT_EQ(DecodePayload(stored, bytes.data(), bytes.size()), STATUS_BUFFER_OVERFLOW) << c.name;
    EXPECT_LT(LargestAllocation(), 4096u) << c.name;
    EXPECT_EQ(stored.GetChangeCount(), 11) << c.name;
    EXPECT_EQ(stored.GetCount(), 0) << c.name;
  }

  StreamSourceRecord record;
  const std::vector<uint8_t> bytes = Hex(kClientEntryHex + "05000000 00000000 03000000 FFFFFF7F 4100");
  ResetLargestAllocation();
  EXPECT_EQ(DecodePayload(record, bytes.data(), bytes.size()), STATUS_BUFFER_OVERFLOW);
  EXPECT_LT(LargestAllocation(), 4096u);
  EXPECT_TRUE(record.IsEmpty());
}

TEST(ProtocolPayloads, DamagedPayloadsDecodeOrFailWithoutHarm) {
  // Valid payloads with bytes changed, cut or grown at random: every outcome is a status, and a
  // failure leaves the destination as it was.
  std::mt19937 random(20261214);
  for (const PayloadCase& payload : AllPayloads()) {
    const std::vector<uint8_t> valid = Hex(payload.hex);
    for (int round = 0; round < 500; ++round) {
      std::vector<uint8_t> bytes = valid;
      const int changes = 1 + int(random() % 4);
      for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = uint8_t(random());
      if (random() % 3 == 0) bytes.resize(random() % (bytes.size() + 16));
      std::vector<uint8_t> before;
      std::vector<uint8_t> after;
      const NTSTATUS status = payload.decode(bytes.data(), bytes.size(), after, before);
      if (!NT_SUCCESS(status)) {
        EXPECT_EQ(status, STATUS_BUFFER_OVERFLOW) << payload.name;
        EXPECT_EQ(after, before) << payload.name;
      }
    }
  }
}

TEST(ProtocolPayloads, CountsOfZeroOrLessReadNoItems) {
  // Two lists: a negative name count and a negative range count, then an empty list.
  const std::vector<uint8_t> lists = Hex("02000000 FDFFFFFF FFFFFFFF 00000000 00000000");
  ApplicationFormatLists read = MakeFormatLists();
  size_t consumed = 0;
  ASSERT_EQ(DecodePayload(read, lists.data(), lists.size(), &consumed), STATUS_SUCCESS);
  EXPECT_EQ(consumed, 20u);
  ASSERT_EQ(read.GetCount(), 2);
  EXPECT_EQ(read.GetList(0)->GetName(), u"");
  EXPECT_EQ(read.GetList(0)->GetRangeCount(), 0);

  const std::vector<uint8_t> none = Hex("FFFFFFFF");
  ASSERT_EQ(DecodePayload(read, none.data(), none.size()), STATUS_SUCCESS);
  EXPECT_EQ(read.GetCount(), 0);

  const std::vector<uint8_t> clients = Hex("09000000 F6FFFFFF");
  ClientList list;
  ASSERT_TRUE(list.Append(MakeEntry()));
  ASSERT_EQ(DecodePayload(list, clients.data(), clients.size()), STATUS_SUCCESS);
  EXPECT_EQ(list.GetChangeCount(), 9);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(ProtocolPayloads, EncodersRefuseMissingListsAndRangesAndShortBuffers) {
  ApplicationFormatLists lists = MakeFormatLists();
  lists.GetLists().push_back(nullptr);
  std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_EQ(EncodePayload(lists, bytes), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));

  ApplicationFormatList list;
  list.GetRanges().push_back(nullptr);
  ApplicationFormatLists withHole;
  withHole.Add(list);
  EXPECT_EQ(EncodePayload(withHole, bytes), STATUS_INVALID_PARAMETER);

  // The second pass into a buffer one byte short fails at the field that does not fit.
  const StreamSourceRecord record = MakeStreamSource();
  std::vector<uint8_t> buffer(213);
  uint8_t* cursor = buffer.data();
  size_t remaining = buffer.size();
  size_t total = 0;
  EXPECT_EQ(record.Write(cursor, remaining, total), STATUS_BUFFER_TOO_SMALL);
}

TEST(ProtocolPayloads, ClientListCapacityStartsAtFiveAndDoublesAndCopiesAreDeep) {
  ClientList list;
  EXPECT_EQ(list.GetCapacity(), 0);
  ASSERT_TRUE(list.Append(MakeEntry()));
  EXPECT_EQ(list.GetCapacity(), 5);
  ASSERT_TRUE(list.SetCount(6));
  EXPECT_EQ(list.GetCapacity(), 10);
  EXPECT_EQ(list.GetEntry(5).mPinInstanceId, 0);  // grown entries are zero-filled
  ASSERT_TRUE(list.SetCount(11));
  EXPECT_EQ(list.GetCapacity(), 20);
  ASSERT_TRUE(list.SetCount(2));
  EXPECT_EQ(list.GetCapacity(), 20);  // a shrinking count keeps the array

  ClientList copy = list;
  copy.GetEntry(0).mPinInstanceId = 77;
  EXPECT_EQ(list.GetEntry(0).mPinInstanceId, 3);
  EXPECT_EQ(copy.GetCount(), 2);
  EXPECT_EQ(copy.Find(77), 0);
  copy.RemoveAt(0);
  EXPECT_EQ(copy.GetCount(), 1);
  EXPECT_EQ(copy.Find(77), -1);

  ApplicationFormatLists lists = MakeFormatLists();
  ApplicationFormatLists listsCopy = lists;
  listsCopy.GetLists()[1]->GetRange(0)->DataRange.SampleSize = 1;
  EXPECT_EQ(lists.GetList(1)->GetRange(0)->DataRange.SampleSize, 460800u);
}

TEST(FrameRate, ConvertsBetweenRatesAndDurations) {
  struct RateCase {
    double rate;
    int64_t duration;
  };
  const RateCase rates[] = {{30.0, 333333}, {15.0, 666666}, {10.0, 1000000}, {25.0, 400000},
                            {0.0, 0},       {-5.0, 0},      {29.97, 333667}};
  for (const RateCase& c : rates) EXPECT_EQ(FrameRateToAvgTimePerFrame(c.rate), c.duration) << c.rate;
  EXPECT_EQ(FrameRateToAvgTimePerFrame(1e-300), INT64_MAX);

  EXPECT_DOUBLE_EQ(AvgTimePerFrameToFrameRate(400000), 25.0);
  EXPECT_DOUBLE_EQ(AvgTimePerFrameToFrameRate(333333), 10000000.0 / 333333.0);
  EXPECT_EQ(AvgTimePerFrameToFrameRate(0), 0.0);
  EXPECT_EQ(AvgTimePerFrameToFrameRate(-1), 0.0);
}

}  // namespace
