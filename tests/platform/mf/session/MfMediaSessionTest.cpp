#include "tests/platform/mf/session/SessionFixture.h"

#include <algorithm>

#include "platform/registry/Registry.h"
#include "tests/support/TestData.h"

using namespace mfsession;

namespace {

TEST_F(MfMediaSession, EventsOfOpenStartPauseSeekScrubEndAndClose) {
  OpenWithSink(sGrey);
  const auto ready = Next(MESessionTopologyStatus);
  EXPECT_EQ(S_OK, ready.mStatus);
  EXPECT_EQ(MF_TOPOSTATUS_READY, ready.mTopologyStatus.value_or(0));

  const PROPVARIANT current = Current();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  EXPECT_EQ(S_OK, Next(MESessionStarted).mStatus);
  ASSERT_TRUE(mStream->WaitForSamples(1));
  ASSERT_EQ(S_OK, mSession->Pause());
  EXPECT_EQ(S_OK, Next(MESessionPaused).mStatus);
  const PROPVARIANT half = At(kSecond / 2);
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &half));
  EXPECT_EQ(S_OK, Next(MESessionStarted).mStatus);

  // Scrubbing: rate 0, and a start shows the frame at its position while the clock stands.
  ComPtr<IMFRateControl> rate;
  ASSERT_EQ(S_OK, mSession->QueryInterface(IidOf<IMFGetService>, rate.ReleaseAndGetVoidAddress()));
  ASSERT_EQ(S_OK, MFGetService(mSession.Get(), MF_RATE_CONTROL_SERVICE, IidOf<IMFRateControl>,
                               rate.ReleaseAndGetVoidAddress()));
  ASSERT_EQ(S_OK, rate->SetRate(FALSE, 0.0f));
  EXPECT_EQ(S_OK, Next(MESessionRateChanged).mStatus);
  const PROPVARIANT scrubTo = At(3 * kSecond / 10);
  const size_t beforeScrub = mStream->Samples().size();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &scrubTo));
  EXPECT_EQ(S_OK, Next(MESessionStarted).mStatus);
  EXPECT_EQ(S_OK, Next(MESessionScrubSampleComplete).mStatus);
  const auto scrubbed = mStream->Samples();
  ASSERT_EQ(beforeScrub + 1, scrubbed.size());
  EXPECT_TRUE(scrubbed.back().mScrubbing);
  EXPECT_EQ(3 * kSecond / 10, scrubbed.back().mTime);

  // Playing on from there to the end.
  ASSERT_EQ(S_OK, mSession->Pause());
  EXPECT_EQ(S_OK, Next(MESessionPaused).mStatus);
  ASSERT_EQ(S_OK, rate->SetRate(FALSE, 1.0f));
  EXPECT_EQ(S_OK, Next(MESessionRateChanged).mStatus);
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  EXPECT_EQ(S_OK, Next(MESessionStarted).mStatus);
  const auto ended = Next(MESessionTopologyStatus);
  EXPECT_EQ(MF_TOPOSTATUS_ENDED, ended.mTopologyStatus.value_or(0));
  EXPECT_EQ(S_OK, Next(MESessionEnded).mStatus);
  ASSERT_EQ(S_OK, mSession->Close());
  EXPECT_EQ(S_OK, Next(MESessionClosed).mStatus);

  const std::vector<MediaEventType> expected = {
      MESessionTopologySet, MESessionTopologyStatus, MESessionStarted,      MESessionPaused,
      MESessionStarted,     MESessionRateChanged,    MESessionStarted,      MESessionScrubSampleComplete,
      MESessionPaused,      MESessionRateChanged,    MESessionStarted,      MESessionTopologyStatus,
      MESessionEnded,       MESessionClosed};
  EXPECT_EQ(expected, mEvents->Types());
  for (const auto& event : mEvents->All()) EXPECT_EQ(S_OK, event.mStatus) << event.mType;

  // After the scrub frame, playing went on with the next frame, not the scrub frame again, and
  // reached the last frame.
  const auto samples = mStream->Samples();
  ASSERT_GT(samples.size(), scrubbed.size());
  EXPECT_EQ(4 * kSecond / 10, samples[scrubbed.size()].mTime);
  EXPECT_EQ(9 * kSecond / 10, samples.back().mTime);
  EXPECT_EQ(0, mStream->Unrequested());
}

TEST_F(MfMediaSession, SinkPacedByTheClockIsFedOnlyWhatItAsksFor) {
  // A sink that holds two frames and asks for the next only when the clock has passed one.
  StreamScript script;
  script.mCapacity = 2;
  script.mPaced = true;
  OpenWithSink(sGrey, script);
  Next(MESessionTopologyStatus);
  const PROPVARIANT current = Current();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  Next(MESessionEnded);
  const auto samples = mStream->Samples();
  ASSERT_EQ(10u, samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(static_cast<MFTIME>(i) * kSecond / 10, samples[i].mTime) << i;
    EXPECT_EQ(kSecond / 10, samples[i].mDuration) << i;
    EXPECT_TRUE(samples[i].mRequested) << i;
  }
  EXPECT_EQ(10, mStream->Presented());
}

TEST_F(MfMediaSession, ClockFollowsThePipelineAndStandsWhilePaused) {
  OpenWithSink(sGrey, {{}, 2, true});
  Next(MESessionTopologyStatus);
  ComPtr<IMFClock> clock;
  ASSERT_EQ(S_OK, mSession->GetClock(clock.ReleaseAndGetAddressOf()));
  ComPtr<IMFPresentationClock> presentation;
  ASSERT_EQ(S_OK, clock.As(presentation));
  const PROPVARIANT from = At(2 * kSecond / 10);
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &from));
  Next(MESessionStarted);
  // The frame at 0.5 s is presented only once the clock has reached it.
  ASSERT_TRUE(mStream->WaitForSamples(4));
  MFTIME time = 0;
  ASSERT_EQ(S_OK, presentation->GetTime(&time));
  EXPECT_GE(time, 2 * kSecond / 10);
  ASSERT_EQ(S_OK, mSession->Pause());
  Next(MESessionPaused);
  MFTIME paused = 0;
  MFTIME later = 0;
  presentation->GetTime(&paused);
  EXPECT_LT(paused, kSecond + kSecond / 10);
  mStream->WaitForSamples(1000, std::chrono::milliseconds(100));  // time passes
  presentation->GetTime(&later);
  EXPECT_EQ(paused, later);
}

TEST_F(MfMediaSession, StopThenStartPlaysFromTheBeginning) {
  OpenWithSink(sGrey);
  Next(MESessionTopologyStatus);
  const PROPVARIANT from = At(kSecond / 2);
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &from));
  Next(MESessionStarted);
  ASSERT_TRUE(mStream->WaitForSamples(1));
  EXPECT_EQ(kSecond / 2, mStream->Samples().front().mTime);
  ASSERT_EQ(S_OK, mSession->Stop());
  EXPECT_EQ(S_OK, Next(MESessionStopped).mStatus);
  const size_t before = mStream->Samples().size();
  const PROPVARIANT current = Current();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  Next(MESessionStarted);
  ASSERT_TRUE(mStream->WaitForSamples(before + 1));
  EXPECT_EQ(0, mStream->Samples()[before].mTime);
  const auto log = mStream->ClockLog();
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "stop"));
  EXPECT_EQ("start 0", log.back());
}

// What a sink that takes only some uncompressed types is given: the decoder's own frames when it
// takes them, else the first type of the session's order it takes, at the size's default stride; a
// YUV type says its sample range, so full-range frames are never read as video-range ones.
TEST_F(MfMediaSession, OffersTheDecodersTypeFirstThenTheTableInOrder) {
  const std::string yuy2 = sFolder->Path() + "/yuy2.avi";
  ASSERT_TRUE(RunPipeline("videotestsrc num-buffers=5 ! video/x-raw,format=YUY2,width=162,height=120,framerate=10/1 ! "
                          "avimux ! filesink location=" + yuy2));
  const std::string i420 = sFolder->Path() + "/i420.avi";
  ASSERT_TRUE(RunPipeline("videotestsrc num-buffers=5 ! video/x-raw,format=I420,width=160,height=120,framerate=10/1 ! "
                          "avimux ! filesink location=" + i420));
  constexpr UINT32 kNoRange = 0;
  struct Case {
    const char* mName;
    const std::string* mMovie;
    std::vector<GUID> mAccepts;
    GUID mExpected;
    UINT32 mStride;
    UINT32 mRange;  // MF_MT_VIDEO_NOMINAL_RANGE, absent on RGB types
  };
  const Case cases[] = {
      // JPEG frames decode to full-range I420: a sink that takes them gets them unconverted, the
      // range on the type.
      {"full-range I420 to any", &sGrey, {}, MFVideoFormat_I420, 160, MFNominalRange_0_255},
      // A sink without I420 gets full-range frames in the table's order, not reinterpreted as the
      // video-range samples of another YUV layout.
      {"full-range I420 to RGB32 or NV12", &sGrey, {MFVideoFormat_NV12, MFVideoFormat_RGB32}, MFVideoFormat_RGB32,
       160 * 4, kNoRange},
      {"video-range I420 to any", &i420, {}, MFVideoFormat_I420, 160, MFNominalRange_16_235},
      // Video-range I420 (as movies carry it) goes as the same samples in YV12, then NV12.
      {"video-range I420 to NV12 or RGB32", &i420, {MFVideoFormat_RGB32, MFVideoFormat_NV12}, MFVideoFormat_NV12, 160,
       MFNominalRange_16_235},
      {"video-range I420 to YV12 or NV12", &i420, {MFVideoFormat_NV12, MFVideoFormat_YV12}, MFVideoFormat_YV12, 160,
       MFNominalRange_16_235},
      {"I420 to NV12", &sGrey, {MFVideoFormat_NV12}, MFVideoFormat_NV12, 160, MFNominalRange_0_255},
      {"I420 to NV12 or YV12", &sGrey, {MFVideoFormat_NV12, MFVideoFormat_YV12}, MFVideoFormat_YV12, 160,
       MFNominalRange_0_255},
      {"I420 to RGB24", &sGrey, {MFVideoFormat_RGB24}, MFVideoFormat_RGB24, 160 * 3, kNoRange},
      // Raw YUY2 frames go as they are to a sink that takes them, rows padded to 4 bytes.
      {"YUY2 to any", &yuy2, {}, MFVideoFormat_YUY2, 324, MFNominalRange_16_235},
      {"YUY2 to RGB24", &yuy2, {MFVideoFormat_RGB24}, MFVideoFormat_RGB24, 488, kNoRange},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.mName);
    ComPtr<IMFMediaSession> session;
    ASSERT_EQ(S_OK, MFCreateMediaSession(nullptr, session.ReleaseAndGetAddressOf()));
    auto events = ComPtr<SessionEvents>::Adopt(new SessionEvents(session.Get()));
    session->BeginGetEvent(events.Get(), nullptr);
    ComPtr<IMFMediaSource> source;
    ComPtr<IMFPresentationDescriptor> descriptor;
    ASSERT_EQ(S_OK, OpenSource(*entry.mMovie, source, descriptor));
    auto sink = ComPtr<ScriptedMediaSink>::Adopt(new ScriptedMediaSink({entry.mAccepts}));
    auto stream = sink->AddStream(0);
    auto topology = MakeTopology(source.Get(), descriptor.Get(), {{0, ComPtr<IUnknown>(static_cast<IMFStreamSink*>(stream.Get()))}});
    ASSERT_EQ(S_OK, session->SetTopology(0, topology.Get()));
    ASSERT_GE(events->WaitFor(MESessionTopologyStatus), 0);
    ComPtr<IMFMediaType> type = stream->CurrentType();
    ASSERT_TRUE(type);
    GUID subtype{};
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    EXPECT_EQ(entry.mExpected, subtype);
    EXPECT_EQ(entry.mStride, MFGetAttributeUINT32(type.Get(), MF_MT_DEFAULT_STRIDE, 0));
    EXPECT_EQ(entry.mRange, MFGetAttributeUINT32(type.Get(), MF_MT_VIDEO_NOMINAL_RANGE, kNoRange));
    const PROPVARIANT current = Current();
    ASSERT_EQ(S_OK, session->Start(&GUID_NULL, &current));
    ASSERT_TRUE(stream->WaitForSamples(1));
    UINT32 width = 0;
    UINT32 height = 0;
    MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &width, &height);
    const bool planar420 =
        subtype == MFVideoFormat_NV12 || subtype == MFVideoFormat_YV12 || subtype == MFVideoFormat_I420;
    const DWORD planar = planar420 ? entry.mStride * height / 2 : 0;
    EXPECT_GE(stream->Samples().front().mLength, entry.mStride * height + planar);
    session->Shutdown();
    sink->Shutdown();
    source->Shutdown();
  }
}

TEST_F(MfMediaSession, SinkThatTakesNoTypeCannotConnect) {
  OpenWithSink(sGrey, {{MFVideoFormat_H264}});
  const auto set = Next(MESessionTopologySet);
  EXPECT_EQ(MF_E_TOPO_CANNOT_CONNECT, set.mStatus);
  EXPECT_EQ(std::vector<MediaEventType>{MESessionTopologySet}, mEvents->Types());
  const PROPVARIANT current = Current();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  EXPECT_EQ(MF_E_INVALIDREQUEST, Next(MESessionStarted).mStatus);
}

TEST_F(MfMediaSession, StreamWithoutDecoderGivesCodecNotFound) {
  HiddenDecoders hidden({"jpegdec", "avdec_mjpeg"});
  OpenWithSink(sGrey);
  EXPECT_EQ(MF_E_TOPO_CODEC_NOT_FOUND, Next(MESessionTopologySet).mStatus);
}

TEST_F(MfMediaSession, TwoVideoTracksPlayInTwoBranchesWithTheirDecoders) {
  const std::string movie = sFolder->Path() + "/two.mkv";
  ASSERT_TRUE(WriteMatroska(movie, 160, 120, 10, 10, {100000, 200000}));
  ASSERT_EQ(S_OK, OpenSource(movie, mSource, mDescriptor));
  ASSERT_EQ(S_OK, mDescriptor->SelectStream(1));
  mMediaSink = ComPtr<ScriptedMediaSink>::Adopt(new ScriptedMediaSink({{MFVideoFormat_NV12}}));
  auto first = mMediaSink->AddStream(0);
  auto second = mMediaSink->AddStream(1);
  mTopology = MakeTopology(mSource.Get(), mDescriptor.Get(),
                           {{0, ComPtr<IUnknown>(static_cast<IMFStreamSink*>(first.Get()))},
                            {1, ComPtr<IUnknown>(static_cast<IMFStreamSink*>(second.Get()))}});
  ASSERT_EQ(S_OK, mSession->SetTopology(0, mTopology.Get()));
  ASSERT_EQ(S_OK, Next(MESessionTopologyStatus).mStatus);
  const PROPVARIANT current = Current();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  Next(MESessionEnded);
  EXPECT_EQ(10u, first->Samples().size());
  EXPECT_EQ(10u, second->Samples().size());
  EXPECT_NE(first->Samples().front().mData, second->Samples().front().mData);

  // The full topology: each branch source -> decoder -> converter (I420 to NV12) -> output, the
  // transforms named in the machine hive under their class ids.
  ComPtr<IMFTopology> full;
  ASSERT_EQ(S_OK, mSession->GetFullTopology(MFSESSION_GETFULLTOPOLOGY_CURRENT, 0, full.ReleaseAndGetAddressOf()));
  WORD count = 0;
  ASSERT_EQ(S_OK, full->GetNodeCount(&count));
  int decoders = 0;
  int converters = 0;
  for (WORD i = 0; i < count; ++i) {
    ComPtr<IMFTopologyNode> node;
    ASSERT_EQ(S_OK, full->GetNode(i, node.ReleaseAndGetAddressOf()));
    MF_TOPOLOGY_TYPE type{};
    node->GetNodeType(&type);
    if (type == MF_TOPOLOGY_SOURCESTREAM_NODE) {
      // Leads through its transforms to an output.
      ComPtr<IMFTopologyNode> next = node;
      int steps = 0;
      for (;;) {
        ComPtr<IMFTopologyNode> downstream;
        DWORD input = 0;
        if (FAILED(next->GetOutput(0, downstream.ReleaseAndGetAddressOf(), &input))) break;
        next = downstream;
        ++steps;
      }
      MF_TOPOLOGY_TYPE last{};
      next->GetNodeType(&last);
      EXPECT_EQ(MF_TOPOLOGY_OUTPUT_NODE, last);
      EXPECT_EQ(3, steps);
      continue;
    }
    if (type != MF_TOPOLOGY_TRANSFORM_NODE) continue;
    GUID classId{};
    ASSERT_EQ(S_OK, node->GetGUID(MF_TOPONODE_TRANSFORM_OBJECTID, &classId));
    const bool decoder = MFGetAttributeUINT32(node.Get(), MF_TOPONODE_DECODER, 0) != 0;
    (decoder ? decoders : converters)++;
    ComPtr<IUnknown> object;
    ASSERT_EQ(S_OK, node->GetObject(object.ReleaseAndGetAddressOf()));
    ComPtr<IMFTransform> transform;
    ASSERT_EQ(S_OK, object.As(transform));
    DWORD ids = 0;
    EXPECT_EQ(E_NOTIMPL, transform->GetStreamIDs(1, &ids, 1, &ids));
    ComPtr<IMFMediaType> input;
    ASSERT_EQ(S_OK, transform->GetInputCurrentType(0, input.ReleaseAndGetAddressOf()));
    GUID major{};
    input->GetMajorType(&major);
    EXPECT_EQ(MFMediaType_Video, major);
    GUID inputSubtype{};
    input->GetGUID(MF_MT_SUBTYPE, &inputSubtype);
    EXPECT_EQ(decoder ? MFVideoFormat_MJPG : MFVideoFormat_I420, inputSubtype);
    // The name readers look up.
    std::u16string name(256, u'\0');
    uint32_t size = static_cast<uint32_t>(name.size() * sizeof(char16_t));
    const std::u16string key = u"Software\\Classes\\CLSID\\" + platform::com::GuidToWideString(classId);
    ASSERT_EQ(platform::registry::ERROR_SUCCESS,
              platform::registry::RegGetValue(platform::registry::HKEY_LOCAL_MACHINE, key, u"",
                                              platform::registry::RRF_RT_REG_SZ, nullptr, name.data(), &size));
    EXPECT_GT(size, 2u);
  }
  EXPECT_EQ(2, decoders);
  EXPECT_EQ(2, converters);
}

TEST_F(MfMediaSession, RawFramesTheSinkTakesNeedNoTransform) {
  const std::string yuy2 = sFolder->Path() + "/raw.avi";
  ASSERT_TRUE(RunPipeline("videotestsrc num-buffers=3 ! video/x-raw,format=YUY2,width=160,height=120,framerate=10/1 ! "
                          "avimux ! filesink location=" + yuy2));
  OpenWithSink(yuy2);
  ASSERT_EQ(S_OK, Next(MESessionTopologyStatus).mStatus);
  ComPtr<IMFTopology> full;
  ASSERT_EQ(S_OK, mSession->GetFullTopology(MFSESSION_GETFULLTOPOLOGY_CURRENT, 0, full.ReleaseAndGetAddressOf()));
  WORD count = 0;
  full->GetNodeCount(&count);
  EXPECT_EQ(2, count);
  // The copies keep the ids of the nodes they stand for.
  TOPOID id = 0;
  TOPOID copied = 0;
  ComPtr<IMFTopologyNode> node;
  mTopology->GetNode(0, node.ReleaseAndGetAddressOf());
  node->GetTopoNodeID(&id);
  full->GetNode(0, node.ReleaseAndGetAddressOf());
  node->GetTopoNodeID(&copied);
  EXPECT_EQ(id, copied);
}

TEST_F(MfMediaSession, PedestrianMoviePlaysWhole) {
  VEK_REQUIRE_TEST_DATA(movie, vek::testing::data::kPedestrians);
  OpenWithSink(movie.string(), {{MFVideoFormat_NV12}, 4, true});
  ASSERT_EQ(S_OK, Next(MESessionTopologyStatus).mStatus);
  UINT64 duration = 0;
  ASSERT_EQ(S_OK, mDescriptor->GetUINT64(MF_PD_DURATION, &duration));
  // 80 s at ten frames a second, played at 40 times the speed.
  ComPtr<IMFRateControl> rate;
  ASSERT_EQ(S_OK, MFGetService(mSession.Get(), MF_RATE_CONTROL_SERVICE, IidOf<IMFRateControl>,
                               rate.ReleaseAndGetVoidAddress()));
  ASSERT_EQ(S_OK, rate->SetRate(FALSE, 40.0f));
  const PROPVARIANT current = Current();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  // Decoding the whole movie is the slow part: under a sanitizer on a busy machine it takes far
  // longer than the two seconds of playing.
  EXPECT_EQ(S_OK, Next(MESessionEnded, std::chrono::minutes(5)).mStatus);
  const auto samples = mStream->Samples();
  ASSERT_FALSE(samples.empty());
  const MFTIME frame = kSecond / 10;
  EXPECT_EQ(static_cast<size_t>(duration / frame), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].mTime != static_cast<MFTIME>(i) * frame) {
      ADD_FAILURE() << "frame " << i << " at " << samples[i].mTime;
      break;
    }
  }
  EXPECT_EQ(0, mStream->Unrequested());
}

TEST_F(MfMediaSession, ArmedEventCarriesTheArmedStatus) {
  OpenWithSink(sGrey);
  Next(MESessionTopologyStatus);
  ScopedInjectedFailure failure("MESessionStarted", MF_E_TOPO_CANNOT_FIND_DECRYPTOR, 1);
  const PROPVARIANT current = Current();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  EXPECT_EQ(MF_E_TOPO_CANNOT_FIND_DECRYPTOR, Next(MESessionStarted).mStatus);
}

TEST_F(MfMediaSession, CallsAreCheckedAtOnce) {
  const PROPVARIANT current = Current();
  const PROPVARIANT negative = At(-1);
  // Nothing to start or pause yet.
  EXPECT_EQ(MF_E_INVALIDREQUEST, mSession->Start(&GUID_NULL, &current));
  EXPECT_EQ(MF_E_INVALIDREQUEST, mSession->Pause());
  OpenWithSink(sGrey);
  EXPECT_EQ(MF_E_INVALIDREQUEST, mSession->SetTopology(0, mTopology.Get()));  // one topology
  EXPECT_EQ(E_INVALIDARG, mSession->Start(&GUID_NULL, &negative));
  const GUID frames = MakeGuid("7B785574-8C82-4B2D-9E1C-1E6B9C6A7A01");
  EXPECT_EQ(MF_E_UNSUPPORTED_TIME_FORMAT, mSession->Start(&frames, &current));
  ComPtr<IMFRateControl> rate;
  ASSERT_EQ(S_OK, MFGetService(mSession.Get(), MF_RATE_CONTROL_SERVICE, IidOf<IMFRateControl>,
                               rate.ReleaseAndGetVoidAddress()));
  EXPECT_EQ(MF_E_THINNING_UNSUPPORTED, rate->SetRate(TRUE, 1.0f));
  EXPECT_EQ(MF_E_REVERSE_UNSUPPORTED, rate->SetRate(FALSE, -1.0f));
  ComPtr<IPropertyStore> statistics;
  EXPECT_EQ(MF_E_UNSUPPORTED_SERVICE, MFGetService(mSession.Get(), MFNETSOURCE_STATISTICS_SERVICE,
                                                   IidOf<IPropertyStore>, statistics.ReleaseAndGetVoidAddress()));
  {
    ScopedInjectedFailure failure("IMFMediaSession::Start", E_OUTOFMEMORY, 1);
    EXPECT_EQ(E_OUTOFMEMORY, mSession->Start(&GUID_NULL, &current));
  }
  {
    ScopedInjectedFailure failure("MFCreateMediaSession", E_OUTOFMEMORY, 1);
    ComPtr<IMFMediaSession> other;
    EXPECT_EQ(E_OUTOFMEMORY, MFCreateMediaSession(nullptr, other.ReleaseAndGetAddressOf()));
    EXPECT_FALSE(other);
  }
}

TEST_F(MfMediaSession, ShutdownEndsEveryCall) {
  OpenWithSink(sGrey);
  Next(MESessionTopologyStatus);
  const PROPVARIANT current = Current();
  ASSERT_EQ(S_OK, mSession->Start(&GUID_NULL, &current));
  ASSERT_TRUE(mStream->WaitForSamples(2));
  ASSERT_EQ(S_OK, mSession->Shutdown());
  EXPECT_EQ(MF_E_SHUTDOWN, mSession->Shutdown());
  EXPECT_EQ(MF_E_SHUTDOWN, mSession->Start(&GUID_NULL, &current));
  EXPECT_EQ(MF_E_SHUTDOWN, mSession->Close());
  ComPtr<IMFClock> clock;
  EXPECT_EQ(MF_E_SHUTDOWN, mSession->GetClock(clock.ReleaseAndGetAddressOf()));
  // Nothing reaches the sink any more.
  const size_t delivered = mStream->Samples().size();
  EXPECT_FALSE(mStream->WaitForSamples(delivered + 1, std::chrono::milliseconds(300)));
}

}  // namespace
