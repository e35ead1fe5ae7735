#include "tests/support/JPEGBuilder.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/unit_webcam_service/sources/UserFileOpener.h"
#include "unit_webcam_service/sources/SubtitleProvider.h"
#include "unit_webcam_service/sources/SubtitleReaders.h"
#include "vek/Variant.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::testing {
namespace {

MediaPosition At(double inSeconds) {
  MediaPosition position;
  position.SetSeconds(inSeconds);
  return position;
}

std::u16string Caption(const SubtitleProvider& inProvider, double inSeconds, bool* outFound = nullptr) {
  MBString text;
  const bool found = inProvider.GetText(At(inSeconds), text);
  if (outFound) *outFound = found;
  return text.GetWide();
}

std::string Utf16(const std::u16string& inText, bool inBigEndian) {
  std::string bytes = inBigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : inText) {
    const char high = char(unit >> 8);
    const char low = char(unit & 0xFF);
    bytes += inBigEndian ? high : low;
    bytes += inBigEndian ? low : high;
  }
  return bytes;
}

void Seed(const std::string& inName, const std::string& inBytes) {
  AddFuzzSeed("subtitle", inName, Bytes(inBytes.begin(), inBytes.end()));
}

class SubtitleProviderTest : public ::testing::Test {
protected:
  // Writes <movie>.<extension> beside movie.avi and loads the provider from the movie.
  bool LoadWith(const std::string& inExtension, const std::string& inBytes) {
    mFolder.Write("movie." + inExtension, inBytes);
    Seed(inExtension + std::to_string(mSeeds++), inBytes);
    return mProvider.Load(Path(MBString(mFolder.File("movie.avi"))));
  }

  ScopedTempFolder mFolder;
  SubtitleProvider mProvider;
  int mSeeds = 0;
};

const char kCue[] = "1\n00:00:01,500 --> 00:00:04,000\nHello\n<i>World</i>\n\n";

TEST_F(SubtitleProviderTest, SubRipCueStoresItsTextAndTheBlankAtItsEnd) {
  ASSERT_TRUE(LoadWith("srt", kCue));
  EXPECT_TRUE(mProvider.AreTimesSettled());
  ASSERT_EQ(mProvider.GetTable().size(), 2u);
  bool found = false;
  EXPECT_EQ(Caption(mProvider, 2.0, &found), u"Hello\nWorld");
  EXPECT_TRUE(found);
  EXPECT_EQ(Caption(mProvider, 1.5), u"Hello\nWorld");
  EXPECT_EQ(Caption(mProvider, 4.0, &found), u"");
  EXPECT_FALSE(found);
  EXPECT_EQ(Caption(mProvider, 0.5, &found), u"");
  EXPECT_FALSE(found);
}

TEST_F(SubtitleProviderTest, EveryEncodingReadsTheSameCaption) {
  const std::u16string cue = u"1\r\n00:00:01.000 --> 00:00:02.000\r\ncaf\u00e9 \u20ac\r\n";
  const std::string utf8 = "1\r\n00:00:01.000 --> 00:00:02.000\r\ncaf\xC3\xA9 \xE2\x82\xAC\r\n";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf-8 without mark", utf8},
      {"utf-8 with mark", "\xEF\xBB\xBF" + utf8},
      {"utf-16 little endian", Utf16(cue, false)},
      {"utf-16 big endian", Utf16(cue, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* extension : {"srt", "smi"}) {
      SCOPED_TRACE(extension);
      mFolder.Write("movie.srt", "");
      std::string bytes = c.bytes;
      if (extension[1] == 'm') {
        // The same text as a SAMI caption.
        const std::u16string sami = u"<SYNC Start=1000><P>caf\u00e9 \u20ac\r\n<SYNC Start=2000>&nbsp;";
        const std::string sami8 = "<SYNC Start=1000><P>caf\xC3\xA9 \xE2\x82\xAC\r\n<SYNC Start=2000>&nbsp;";
        if (c.bytes[0] == '\xFF') bytes = Utf16(sami, false);
        else if (c.bytes[0] == '\xFE') bytes = Utf16(sami, true);
        else if (c.bytes[0] == '\xEF') bytes = "\xEF\xBB\xBF" + sami8;
        else continue;  // a SAMI file without a mark is read in the code page
        std::remove(mFolder.File("movie.srt").c_str());
      }
      ASSERT_TRUE(LoadWith(extension, bytes));
      EXPECT_EQ(Caption(mProvider, 1.0), u"caf\u00e9 \u20ac");
      std::remove(mFolder.File(std::string("movie.") + extension).c_str());
    }
  }
}

TEST_F(SubtitleProviderTest, SubRipIsPreferredAndSamiHasTwoExtensions) {
  mFolder.Write("movie.smi", "<SYNC Start=0><P>from sami\n<SYNC Start=9000>&nbsp;");
  mFolder.Write("movie.sami", "<SYNC Start=0><P>from the long name\n<SYNC Start=9000>&nbsp;");
  ASSERT_TRUE(LoadWith("srt", "1\n00:00:00,000 --> 00:00:09,000\nfrom subrip\n"));
  EXPECT_EQ(Caption(mProvider, 1.0), u"from subrip");

  std::remove(mFolder.File("movie.srt").c_str());
  ASSERT_TRUE(mProvider.Load(Path(MBString(mFolder.File("movie.avi")))));
  EXPECT_EQ(Caption(mProvider, 1.0), u"from sami");

  std::remove(mFolder.File("movie.smi").c_str());
  ASSERT_TRUE(mProvider.Load(Path(MBString(mFolder.File("movie.avi")))));
  EXPECT_EQ(Caption(mProvider, 1.0), u"from the long name");

  // No file at all empties the table.
  std::remove(mFolder.File("movie.sami").c_str());
  EXPECT_FALSE(mProvider.Load(Path(MBString(mFolder.File("movie.avi")))));
  EXPECT_TRUE(mProvider.GetTable().empty());
}

TEST_F(SubtitleProviderTest, CaptionsAreOpenedForTheUserAndAFileThatUserMayNotReadIsNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to open files as another user";
  platform::session::UserIdentity nobody;
  ASSERT_TRUE(platform::session::LookUpUser(lumora::testing::kNobody, nobody));
  ASSERT_EQ(chmod(mFolder.Path().c_str(), 0755), 0);
  const std::string secret = lumora::testing::WriteRootOnly(mFolder, "secret.srt", "1\n00:00:00,000 --> 00:00:09,000\nsecret\n");
  ASSERT_FALSE(secret.empty());
  const std::string open = mFolder.Write("open.srt", "1\n00:00:00,000 --> 00:00:09,000\nsecret too\n");
  ASSERT_EQ(chmod(open.c_str(), 0600), 0);  // root's, in a folder the user may enter
  const std::string own =
      lumora::testing::WriteOwnedBy(mFolder, "own.srt", "1\n00:00:00,000 --> 00:00:09,000\nown\n", nobody);
  ASSERT_FALSE(own.empty());
  const std::string sami =
      lumora::testing::WriteOwnedBy(mFolder, "own.smi", "<SYNC Start=0><P>own sami\n<SYNC Start=9000>&nbsp;", nobody);
  ASSERT_FALSE(sami.empty());

  const struct {
    const char* name;
    std::function<int(const std::string&)> make;  // makes movie.srt, 0 on success
    const char16_t* caption;                       // null: nothing read
  } cases[] = {
      {"the user's own file", [&](const std::string& inAt) { return link(own.c_str(), inAt.c_str()); }, u"own"},
      {"a link to the user's file", [&](const std::string& inAt) { return symlink(own.c_str(), inAt.c_str()); },
       u"own"},
      {"a link to a file only root may read",
       [&](const std::string& inAt) { return symlink(secret.c_str(), inAt.c_str()); }, nullptr},
      {"a hard link to root's file", [&](const std::string& inAt) { return link(open.c_str(), inAt.c_str()); },
       nullptr},
      // Not a regular file: counts as none, and the next kind is read without waiting for a writer.
      {"a FIFO beside a SAMI file",
       [&](const std::string& inAt) {
         return mkfifo(inAt.c_str(), 0666) || link(sami.c_str(), mFolder.File("movie.smi").c_str());
       },
       u"own sami"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(mFolder.File("movie.srt").c_str());
    std::remove(mFolder.File("movie.smi").c_str());
    ASSERT_EQ(c.make(mFolder.File("movie.srt")), 0) << strerror(errno);
    const bool loaded = mProvider.Load(Path(MBString(mFolder.File("movie.avi"))), lumora::testing::OpenerFor(nobody));
    EXPECT_EQ(loaded, c.caption != nullptr);
    EXPECT_EQ(Caption(mProvider, 1.0), c.caption ? c.caption : u"");
  }
  // Through the locator, as a source loads them.
  std::remove(mFolder.File("movie.smi").c_str());
  std::remove(mFolder.File("movie.srt").c_str());
  ASSERT_EQ(symlink(secret.c_str(), mFolder.File("movie.srt").c_str()), 0);
  lumora::SourceURI locator(Path(MBString(mFolder.File("movie.avi"))));
  locator.mOpenFile = lumora::testing::OpenerFor(nobody);
  EXPECT_FALSE(mProvider.Load(locator));
  EXPECT_TRUE(mProvider.GetTable().empty());
}

TEST_F(SubtitleProviderTest, OverlappingSubRipCueReplacesThePreviousEnd) {
  ASSERT_TRUE(LoadWith("srt",
                       "1\n00:00:01,000 --> 00:00:03,500\nfirst\n\n"
                       "2\n00:00:03,000 --> 00:00:05,000\nsecond\n"));
  ASSERT_EQ(mProvider.GetTable().size(), 3u);
  EXPECT_EQ(Caption(mProvider, 2.9), u"first");
  EXPECT_EQ(Caption(mProvider, 3.2), u"second");
  EXPECT_EQ(Caption(mProvider, 3.6), u"second");
  EXPECT_EQ(Caption(mProvider, 5.0), u"");
}

TEST_F(SubtitleProviderTest, MalformedSubRipCuesAreSkippedLineByLine) {
  // A short timing line, an unterminated tag, a missing timing line at the end.
  ASSERT_TRUE(LoadWith("srt",
                       "\n\n1\n00:00:01 --> 00:00:02\n"
                       "2\n00:00:06,000 --> 00:00:07,250\na <b>bold< b\n\n"
                       "3\n"));
  ASSERT_EQ(mProvider.GetTable().size(), 2u);
  EXPECT_EQ(Caption(mProvider, 6.5), u"a bold< b");
  EXPECT_EQ(mProvider.GetTable().rbegin()->first.GetSeconds(), 7.25);

  EXPECT_FALSE(LoadWith("srt", "1\n00:00:01 --> 00:00:02\nno cue\n"));
  EXPECT_TRUE(mProvider.GetTable().empty());
}

TEST(SubtitleReadersTest, SubRipTimes) {
  const struct {
    const char* text;
    bool parsed;
    double seconds;
  } cases[] = {
      {"00:00:01,500", true, 1.5},
      {"01:02:03.004", true, 3723.004},
      {"10:20:30,040 junk", true, 37230.04},
      {" 1: 2: 3, 40", true, 3723.04},
      {"-1:00:00,000", true, -3600.0},
      {"xx:yy:zz,www", true, 0.0},
      {"00:00:01,50", false, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double seconds = -99.0;
    EXPECT_EQ(ParseSRTTime(MBString(c.text), seconds), c.parsed);
    if (c.parsed) {
      EXPECT_DOUBLE_EQ(seconds, c.seconds);
    }
  }
}

TEST_F(SubtitleProviderTest, SamiCaptionsLineBreaksAndBlanks) {
  ASSERT_TRUE(LoadWith("smi",
                       "<SAMI><HEAD><STYLE>P { color: white }</STYLE></HEAD><BODY>\n"
                       "   \n"
                       "<SYNC Start=1000><P Class=ENCC>Hello<br>world\n"
                       "<SYNC Start=3000><P Class=ENCC>&nbsp;\n"
                       "  <sync start=5000><P>salt &amp; pepper\n"
                       " more<BR>\n"
                       "<SYNC Start=6000><P>&nbsp;\n"
                       "<SYNC Start=\"7000\"><P>quoted\n"
                       "<SYNC Start=8000><P>&NBSP;\n"
                       "</BODY></SAMI>\n"));
  EXPECT_TRUE(mProvider.AreTimesSettled());
  EXPECT_EQ(Caption(mProvider, 1.0), u"Hello\nworld");
  EXPECT_EQ(Caption(mProvider, 2.9), u"Hello\nworld");
  bool found = true;
  EXPECT_EQ(Caption(mProvider, 3.0, &found), u"");
  EXPECT_FALSE(found);
  // The entity leaves nothing; a continuation line keeps its leading space.
  EXPECT_EQ(Caption(mProvider, 5.5), u"salt  pepper more\n");
  // The quoted start reads as 0; storing it drops the later 6-second blank.
  EXPECT_EQ(Caption(mProvider, 0.0), u"quoted");
  EXPECT_EQ(Caption(mProvider, 7.0), u"salt  pepper more\n");
  EXPECT_EQ(Caption(mProvider, 8.0), u"");
  EXPECT_EQ(mProvider.GetTable().size(), 5u);
}

TEST_F(SubtitleProviderTest, SamiWithoutSyncReadsNothing) {
  EXPECT_FALSE(LoadWith("sami", "<SAMI><BODY><P>no timing</BODY></SAMI>\n"));
  EXPECT_TRUE(mProvider.GetTable().empty());
}

TEST(SubtitleProviderFrameTimesTest, ConvertsFrameKeysOnce) {
  SubtitleProvider provider;
  MediaPosition byFrame;
  byFrame.mFrame = 50;
  byFrame.mByFrame = true;
  MediaPosition second;
  second.mFrame = 75;
  second.mByFrame = true;
  provider.GetTable()[byFrame] = MBString("two seconds");  // 50 / 25
  provider.GetTable()[second] = MBString();

  provider.ConvertFrameTimes(0.0);  // no rate gives no time
  EXPECT_FALSE(provider.AreTimesSettled());

  provider.ConvertFrameTimes(25.0);
  EXPECT_TRUE(provider.AreTimesSettled());
  ASSERT_EQ(provider.GetTable().size(), 2u);
  const MediaPosition& key = provider.GetTable().begin()->first;
  EXPECT_DOUBLE_EQ(key.GetSeconds(), 2.0);
  EXPECT_EQ(key.mFrame, 50);
  EXPECT_FALSE(key.mByFrame);
  EXPECT_EQ(Caption(provider, 2.5), u"two seconds");
  EXPECT_EQ(Caption(provider, 3.5), u"");

  // Settled: a second conversion changes nothing.
  MediaPosition late;
  late.mFrame = 100;
  late.mByFrame = true;
  provider.GetTable()[late] = MBString("late");
  provider.ConvertFrameTimes(10.0);
  EXPECT_DOUBLE_EQ(provider.GetTable().begin()->first.GetSeconds(), 0.0);
  EXPECT_TRUE(provider.GetTable().begin()->first.mByFrame);
}

TEST(MediaPositionTest, ValueFormRoundTripsAndReadsAbsentEntriesAsZero) {
  MediaPosition position;
  position.SetSeconds(12.25);
  position.mFrame = 306;
  position.mValue1 = -4;
  position.mValue2 = 9;
  position.mByFrame = true;
  position.mRelative = true;
  const Variant value = position.ToVariant();
  EXPECT_EQ(value.GetType(), Variant::kIntMap);
  EXPECT_DOUBLE_EQ(value.IntKeyed(0).AsDouble(), 12.25);
  EXPECT_EQ(value.IntKeyed(1).AsInt(), 306);
  EXPECT_EQ(value.IntKeyed(3).AsInt(), 9);
  EXPECT_TRUE(value.IntKeyed(5).AsBool());
  const MediaPosition back = MediaPosition::FromVariant(value);
  EXPECT_DOUBLE_EQ(back.GetSeconds(), 12.25);
  EXPECT_EQ(back.mFrame, 306);
  EXPECT_EQ(back.mValue1, -4);
  EXPECT_EQ(back.mValue2, 9);
  EXPECT_TRUE(back.mByFrame);
  EXPECT_TRUE(back.mRelative);

  Variant partial(Variant::kIntMap);
  partial.IntKeyed(1) = Variant("42");
  const MediaPosition read = MediaPosition::FromVariant(partial);
  EXPECT_EQ(read.GetSeconds(), 0.0);
  EXPECT_EQ(read.mFrame, 42);
  EXPECT_FALSE(read.mByFrame);
}

}  // namespace
}  // namespace vek::testing
