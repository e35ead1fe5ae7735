#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/status-names/StatusNames.h"
#include "tools/vistaro-view/FrameAccounting.h"

using lumora::view::FrameAccounting;

namespace {

struct Frame {
  int64_t picture;
  int64_t drops;
  bool info = true;
};

struct Case {
  const char* name;
  std::vector<Frame> frames;
  int64_t numbered;
  std::string pictures;
  int64_t restarts;
  int64_t drops;
};

TEST(FrameAccounting, CountsDropsFromTheFirstFrameAndReportsRestarts) {
  const Case cases[] = {
      // The camera made pictures before the client's first frame: none of them is a drop.
      {"steady", {{10, 10}, {11, 10}, {12, 10}}, 3, "10 to 12", 0, 0},
      {"gaps", {{8, 8}, {9, 8}, {12, 10}, {13, 10}, {15, 11}}, 5, "8 to 15", 0, 3},
      // The numbering starts again (a service restart): a second run, counted from its first frame.
      {"restart keeping the count", {{20, 20}, {21, 20}, {3, 20}, {5, 21}}, 4, "20 to 21, restart, 3 to 5", 1, 1},
      {"restart with the count reset", {{20, 20}, {22, 21}, {2, 2}, {3, 2}, {6, 4}}, 5, "20 to 22, restart, 2 to 6", 1, 3},
      {"two restarts", {{9, 0}, {1, 0}, {2, 0}, {1, 0}}, 4, "9 to 9, restart, 1 to 2, restart, 1 to 1", 2, 0},
      {"a repeated number", {{5, 0}, {5, 0}}, 2, "5 to 5, restart, 5 to 5", 1, 0},
      // A count that goes back within a run counts afresh from its new value.
      {"count going back", {{1, 5}, {2, 3}, {3, 4}}, 3, "1 to 3", 0, 1},
      {"frames without numbers", {{0, 0, false}, {0, 0, false}}, 0, "none", 0, 0},
      {"some without numbers", {{0, 0, false}, {7, 7}, {0, 0, false}, {9, 8}}, 2, "7 to 9", 0, 1},
  };
  for (const Case& c : cases) {
    FrameAccounting accounting;
    for (const Frame& frame : c.frames) accounting.Add(frame.picture, frame.drops, frame.info);
    EXPECT_EQ(static_cast<int64_t>(c.frames.size()), accounting.Frames()) << c.name;
    EXPECT_EQ(c.numbered, accounting.NumberedFrames()) << c.name;
    EXPECT_EQ(c.pictures, accounting.PicturesText()) << c.name;
    EXPECT_EQ(c.restarts, accounting.Restarts()) << c.name;
    EXPECT_EQ(c.drops, accounting.Drops()) << c.name;
  }
}

TEST(FrameAccounting, RunsHoldTheirFramesAndBounds) {
  FrameAccounting accounting;
  for (const Frame& frame : std::vector<Frame>{{10, 0}, {12, 1}, {13, 1}, {0, 1}, {4, 4}}) {
    accounting.Add(frame.picture, frame.drops, frame.info);
  }
  ASSERT_EQ(2u, accounting.Runs().size());
  EXPECT_EQ(10, accounting.Runs()[0].mFirst);
  EXPECT_EQ(13, accounting.Runs()[0].mLast);
  EXPECT_EQ(3, accounting.Runs()[0].mFrames);
  EXPECT_EQ(0, accounting.Runs()[1].mFirst);
  EXPECT_EQ(4, accounting.Runs()[1].mLast);
  EXPECT_EQ(2, accounting.Runs()[1].mFrames);
  EXPECT_EQ(1 + 3, accounting.Drops());
}

TEST(StatusNames, CodesReadWithTheirNamesAndMeanings) {
  using namespace lumora::tools;
  struct Named {
    std::string text;
    const char* start;
  } named[] = {
      {DescribeStatus(static_cast<int32_t>(0xC0000034u)), "STATUS_OBJECT_NAME_NOT_FOUND (0xC0000034: "},
      {DescribeStatus(static_cast<int32_t>(0xC0000022u)), "STATUS_ACCESS_DENIED (0xC0000022: "},
      {DescribeStatus(static_cast<int32_t>(0xC0000272u)), "STATUS_NO_MATCH (0xC0000272: "},
      {DescribeError(5), "ERROR_ACCESS_DENIED (error 5: "},
      {DescribeError(1056), "ERROR_SERVICE_ALREADY_RUNNING (error 1056: "},
      {DescribeError(1060), "ERROR_SERVICE_DOES_NOT_EXIST (error 1060: "},
      {DescribeError(123), "ERROR_INVALID_NAME (error 123: "},
  };
  for (const Named& n : named) {
    EXPECT_EQ(0u, n.text.rfind(n.start, 0)) << n.text;
    EXPECT_GT(n.text.size(), std::string(n.start).size() + 3) << "a meaning follows: " << n.text;
    EXPECT_EQ(')', n.text.back()) << n.text;
  }
  EXPECT_EQ("status 0xC0001234 (no description known)", DescribeStatus(static_cast<int32_t>(0xC0001234u)));
  EXPECT_EQ("error 4242 (no description known)", DescribeError(4242));
  // The same number is a different thing in each kind.
  ASSERT_NE(nullptr, FindCodeName(CodeKind::Error, 5));
  EXPECT_EQ(nullptr, FindCodeName(CodeKind::Status, 5));
}

// The codes a new user's runs meet in a card or a failed step (a movie of a kind with no decoder, a
// text file named as a movie, a server that cannot be reached or named, an untrusted certificate,
// the removal racing a service start, a photo that does not load) each read with a name and a
// meaning.
TEST(StatusNames, TheCodesARunMeetsHaveAMeaning) {
  using lumora::tools::DescribeStatus;
  const struct {
    uint32_t code;
    const char* start;
  } codes[] = {
      {0xC00D5212u, "MF_E_TOPO_CODEC_NOT_FOUND (0xC00D5212: "},
      {0xC00D36C4u, "MF_E_UNSUPPORTED_BYTESTREAM_TYPE (0xC00D36C4: "},
      {0xC00D36BEu, "MF_E_INVALID_FILE_FORMAT (0xC00D36BE: "},
      {0xC00D4283u, "MF_E_NET_UNREACHABLE (0xC00D4283: "},
      {0xC00D0026u, "NS_E_UNRECOGNIZED_STREAM_TYPE (0xC00D0026: "},
      // HRESULT_FROM_WIN32 of the network errors 12029, 12007, 12002 and 12175.
      {0x80072EFDu, "HRESULT_FROM_WIN32(ERROR_WINHTTP_CANNOT_CONNECT) (0x80072EFD, error 12029: "},
      {0x80072EE7u, "HRESULT_FROM_WIN32(ERROR_WINHTTP_NAME_NOT_RESOLVED) (0x80072EE7, error 12007: "},
      {0x80072EE2u, "HRESULT_FROM_WIN32(ERROR_WINHTTP_TIMEOUT) (0x80072EE2, error 12002: "},
      {0x80072F8Fu, "HRESULT_FROM_WIN32(ERROR_WINHTTP_SECURE_FAILURE) (0x80072F8F, error 12175: "},
      {0x00210807u, "ecServiceStillRunning (0x00210807: "},
      {0x00210806u, "ecServiceStop (0x00210806: "},
      {0x4037042Bu, "ecMFSEventStatusCannotConnect (0x4037042B: "},
      {0x40370428u, "ecMFSEventStatus (0x40370428: "},
      {0x40370201u, "ecWMSCreateReader (0x40370201: "},
      {0x4037020Cu, "ecWMSOnStatusError (0x4037020C: "},
      {0x40370000u, "ecPSLoadFailed (0x40370000: "},
      {0x40370502u, "ecSSInvalidSourceURI (0x40370502: "},
  };
  for (const auto& c : codes) {
    const std::string text = DescribeStatus(static_cast<int32_t>(c.code));
    EXPECT_EQ(0u, text.rfind(c.start, 0)) << text;
    EXPECT_EQ(std::string::npos, text.find("no description known")) << text;
    EXPECT_GT(text.size(), std::string(c.start).size() + 3) << "a meaning follows: " << text;
  }
}

}  // namespace
