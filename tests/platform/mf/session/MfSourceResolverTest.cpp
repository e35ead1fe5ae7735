#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/media/MovieFrameLimit.h"
#include "platform/mf/session/MfSessionApi.h"
#include "tests/platform/mf/session/SessionTestSupport.h"
#include "tests/support/FileContents.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/ScopedMachineRoot.h"
#include "tests/support/ScopedTempFolder.h"

using namespace mfsession;

namespace {

HRESULT Resolve(const std::u16string& inLocator, DWORD inFlags, MF_OBJECT_TYPE& outType, ComPtr<IUnknown>& outObject) {
  ComPtr<IMFSourceResolver> resolver;
  EXPECT_EQ(S_OK, MFCreateSourceResolver(resolver.ReleaseAndGetAddressOf()));
  return resolver->CreateObjectFromURL(inLocator.c_str(), inFlags, nullptr, &outType, outObject.ReleaseAndGetAddressOf());
}

constexpr DWORD kFlags = MF_RESOLUTION_MEDIASOURCE | MF_RESOLUTION_CONTENT_DOES_NOT_HAVE_TO_MATCH_EXTENSION_OR_MIME_TYPE;

// Two picture tracks with their bit rates and a sound track, 2 s at 10 frames a second, written
// once for the suite. Named like a text file: the resolver goes by the content.
class MfSourceResolver : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sFolder = new vek::testing::ScopedTempFolder;
    sMovie = sFolder->Path() + "/two-tracks.txt";
    sWritten = WriteMatroska(sMovie, 160, 120, 20, 10, {100000, 900000}, true);
  }
  static void TearDownTestSuite() {
    delete sFolder;
    sFolder = nullptr;
  }
  void SetUp() override {
    if (!sWritten) GTEST_SKIP() << "GStreamer could not write the test movie";
  }

  static vek::testing::ScopedTempFolder* sFolder;
  static std::string sMovie;
  static bool sWritten;
};
vek::testing::ScopedTempFolder* MfSourceResolver::sFolder = nullptr;
std::string MfSourceResolver::sMovie;
bool MfSourceResolver::sWritten = false;

TEST_F(MfSourceResolver, DescribesEveryStreamOfTheMovie) {
  ComPtr<IMFMediaSource> source;
  ComPtr<IMFPresentationDescriptor> descriptor;
  ASSERT_EQ(S_OK, OpenSource(sMovie, source, descriptor));
  UINT64 duration = 0;
  ASSERT_EQ(S_OK, descriptor->GetUINT64(MF_PD_DURATION, &duration));
  EXPECT_NEAR(2.0, static_cast<double>(duration) / kSecond, 0.05);

  DWORD count = 0;
  ASSERT_EQ(S_OK, descriptor->GetStreamDescriptorCount(&count));
  ASSERT_EQ(3u, count);
  struct Expected {
    GUID mMajor;
    BOOL mSelected;  // the first video and the first audio stream
    UINT32 mBitrate;
  };
  const Expected expected[] = {{MFMediaType_Video, TRUE, 100000}, {MFMediaType_Video, FALSE, 900000},
                               {MFMediaType_Audio, TRUE, 0}};
  for (DWORD i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    BOOL selected = FALSE;
    ComPtr<IMFStreamDescriptor> stream;
    ASSERT_EQ(S_OK, descriptor->GetStreamDescriptorByIndex(i, &selected, stream.ReleaseAndGetAddressOf()));
    EXPECT_EQ(expected[i].mSelected, selected);
    DWORD identifier = 0;
    EXPECT_EQ(S_OK, stream->GetStreamIdentifier(&identifier));
    EXPECT_EQ(i + 1, identifier);
    ComPtr<IMFMediaTypeHandler> handler;
    ASSERT_EQ(S_OK, stream->GetMediaTypeHandler(handler.ReleaseAndGetAddressOf()));
    GUID major{};
    EXPECT_EQ(S_OK, handler->GetMajorType(&major));
    EXPECT_EQ(expected[i].mMajor, major);
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(S_OK, handler->GetCurrentMediaType(type.ReleaseAndGetAddressOf()));
    EXPECT_EQ(expected[i].mBitrate, MFGetAttributeUINT32(type.Get(), MF_MT_AVG_BITRATE, 0));
    if (major == MFMediaType_Video) {
      UINT32 width = 0;
      UINT32 height = 0;
      EXPECT_EQ(S_OK, MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &width, &height));
      EXPECT_EQ(160u, width);
      EXPECT_EQ(120u, height);
      GUID subtype{};
      EXPECT_EQ(S_OK, type->GetGUID(MF_MT_SUBTYPE, &subtype));
      EXPECT_EQ(MFVideoFormat_MJPG, subtype);
      BOOL compressed = FALSE;
      EXPECT_EQ(S_OK, type->IsCompressedFormat(&compressed));
      EXPECT_TRUE(compressed);
    }
  }
}

TEST_F(MfSourceResolver, EachDescriptorSelectsOnItsOwn) {
  ComPtr<IMFMediaSource> source;
  ComPtr<IMFPresentationDescriptor> first;
  ASSERT_EQ(S_OK, OpenSource(sMovie, source, first));
  ASSERT_EQ(S_OK, first->SelectStream(1));
  ASSERT_EQ(S_OK, first->DeselectStream(2));
  ComPtr<IMFPresentationDescriptor> second;
  ASSERT_EQ(S_OK, source->CreatePresentationDescriptor(second.ReleaseAndGetAddressOf()));
  for (DWORD i : {1u, 2u}) {
    BOOL inFirst = FALSE;
    BOOL inSecond = FALSE;
    ComPtr<IMFStreamDescriptor> stream;
    first->GetStreamDescriptorByIndex(i, &inFirst, stream.ReleaseAndGetAddressOf());
    second->GetStreamDescriptorByIndex(i, &inSecond, stream.ReleaseAndGetAddressOf());
    EXPECT_NE(inFirst, inSecond) << i;
  }
  EXPECT_EQ(E_INVALIDARG, first->SelectStream(3));
}

TEST_F(MfSourceResolver, OpensFileLocatorsAndAddressesOverHttp) {
  MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
  ComPtr<IUnknown> object;
  const std::string fileUrl = "file://" + sMovie;
  ASSERT_EQ(S_OK, Resolve(std::u16string(fileUrl.begin(), fileUrl.end()), kFlags, type, object));
  EXPECT_EQ(MF_OBJECT_MEDIASOURCE, type);

  vek::testing::LoopbackHttpServer server;
  server.Answer("/movie", {200, vek::testing::ReadFileContents(sMovie), "Content-Type: application/octet-stream\r\n"});
  const std::string url = server.Url("/movie");
  ComPtr<IMFMediaSource> source;
  ComPtr<IMFPresentationDescriptor> descriptor;
  ASSERT_EQ(S_OK, OpenSource(url, source, descriptor));
  DWORD count = 0;
  descriptor->GetStreamDescriptorCount(&count);
  EXPECT_EQ(3u, count);
  EXPECT_EQ(S_OK, source->Shutdown());
}

TEST_F(MfSourceResolver, OpensWindowsFormPathsOnTheMachinesDrives) {
  vek::testing::ScopedMachineRoot root;
  const std::string folder = root.Path() + "/drives/c/Movies";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(sMovie, folder + "/two tracks.mkv");
  MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
  ComPtr<IUnknown> object;
  ASSERT_EQ(S_OK, Resolve(u"C:\\Movies\\two tracks.mkv", kFlags, type, object));
  EXPECT_EQ(MF_OBJECT_MEDIASOURCE, type);
}

TEST_F(MfSourceResolver, RefusesWhatItCannotOpen) {
  const std::string text = sFolder->Path() + "/notes.txt";
  std::ofstream(text) << "not a movie at all\n";
  vek::testing::LoopbackHttpServer server;
  const std::string missingPage = server.Url("/missing");
  const std::string missingFile = sFolder->Path() + "/missing.mkv";
  struct Case {
    std::string mLocator;
    DWORD mFlags;
    HRESULT mResult;
  };
  const Case cases[] = {
      {missingFile, kFlags, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"file://" + missingFile, kFlags, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {sFolder->Path(), kFlags, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},  // a folder
      {text, kFlags, MF_E_UNSUPPORTED_BYTESTREAM_TYPE},
      {"fd://0", kFlags, MF_E_UNSUPPORTED_SCHEME},
      {"appsrc://", kFlags, MF_E_UNSUPPORTED_SCHEME},
      {missingPage, kFlags, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {sMovie, MF_RESOLUTION_BYTESTREAM, E_INVALIDARG},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.mLocator);
    MF_OBJECT_TYPE type = MF_OBJECT_MEDIASOURCE;
    ComPtr<IUnknown> object;
    EXPECT_EQ(entry.mResult, Resolve(std::u16string(entry.mLocator.begin(), entry.mLocator.end()), entry.mFlags, type,
                                     object));
    EXPECT_EQ(MF_OBJECT_INVALID, type);
    EXPECT_FALSE(object);
  }
}

// Frames beyond the movie limit are refused on what the streams declare, before a decoder is made
// for them; the limit is inclusive.
TEST_F(MfSourceResolver, MoviesAboveTheFrameLimitAreRefused) {
  struct LimitReset {
    ~LimitReset() { platform::media::SetMovieFrameLimit(0, 0); }
  } reset;
  const struct {
    uint32_t mWidth, mHeight;
    HRESULT mResult;
  } cases[] = {
      {159, 120, HRESULT_FROM_WIN32(platform::com::ERROR_NOT_SUPPORTED)},
      {160, 119, HRESULT_FROM_WIN32(platform::com::ERROR_NOT_SUPPORTED)},
      {160, 120, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight));
    platform::media::SetMovieFrameLimit(c.mWidth, c.mHeight);
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    ComPtr<IUnknown> object;
    EXPECT_EQ(c.mResult, Resolve(std::u16string(sMovie.begin(), sMovie.end()), kFlags, type, object));
    EXPECT_EQ(bool(object), SUCCEEDED(c.mResult));
  }
}

TEST_F(MfSourceResolver, ShutDownSourceDescribesNothingMore) {
  ComPtr<IMFMediaSource> source;
  ComPtr<IMFPresentationDescriptor> descriptor;
  ASSERT_EQ(S_OK, OpenSource(sMovie, source, descriptor));
  EXPECT_EQ(S_OK, source->Shutdown());
  EXPECT_EQ(MF_E_SHUTDOWN, source->Shutdown());
  ComPtr<IMFPresentationDescriptor> after;
  EXPECT_EQ(MF_E_SHUTDOWN, source->CreatePresentationDescriptor(after.ReleaseAndGetAddressOf()));
  // What was handed out before stays readable.
  DWORD count = 0;
  EXPECT_EQ(S_OK, descriptor->GetStreamDescriptorCount(&count));
  EXPECT_EQ(3u, count);
}

TEST_F(MfSourceResolver, InjectedFailuresAnswerWithoutAnObject) {
  for (const char* call : {"MFCreateSourceResolver", "IMFSourceResolver::CreateObjectFromURL",
                           "IMFMediaSource::CreatePresentationDescriptor"}) {
    SCOPED_TRACE(call);
    ScopedInjectedFailure failure(call, E_OUTOFMEMORY, 1);
    ComPtr<IMFMediaSource> source;
    ComPtr<IMFPresentationDescriptor> descriptor;
    EXPECT_EQ(E_OUTOFMEMORY, OpenSource(sMovie, source, descriptor));
    EXPECT_FALSE(descriptor);
  }
}

// A file that names what to play (a playlist, a streaming manifest, a session description) is not
// followed: the file is read with its user's rights, what it names would be read with the
// process's. Nothing it names is asked for, and it opens as no movie.
TEST_F(MfSourceResolver, AFileThatNamesOtherMoviesPlaysNone) {
  vek::testing::LoopbackHttpServer server;
  server.Answer("/segment.mkv", {200, vek::testing::ReadFileContents(sMovie), "Content-Type: video/x-matroska\r\n"});
  const std::string segment = server.Url("/segment.mkv");
  const struct {
    const char* mWhat;
    std::string mText;
  } files[] = {
      {"a playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\n" + segment +
                         "\n#EXTINF:2.0,\nfile://" + sMovie + "\n#EXT-X-ENDLIST\n"},
      {"a streaming manifest",
       "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
       "mediaPresentationDuration=\"PT2S\" profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\">"
       "<Period><AdaptationSet mimeType=\"video/webm\"><Representation id=\"1\" bandwidth=\"100000\">"
       "<BaseURL>" + segment + "</BaseURL></Representation></AdaptationSet></Period></MPD>\n"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.mWhat);
    const std::string path = sFolder->Path() + "/names-others.mp4";
    std::ofstream(path, std::ios::trunc) << file.mText;
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    ComPtr<IUnknown> object;
    EXPECT_TRUE(FAILED(Resolve(std::u16string(path.begin(), path.end()), kFlags, type, object)));
    EXPECT_FALSE(object);
  }
  EXPECT_TRUE(server.Requests().empty()) << server.Requests().front().mTarget;
}

}  // namespace
